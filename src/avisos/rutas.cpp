/*
 * Derives what a toast needs from a notification's context: the route a click opens, the text that
 * may be shown, and the key that groups toasts of one conversation. Keys are 64-bit FNV-1a hashes
 * written in hexadecimal, so the same conversation gives the same key without any stored state.
 */
#include "avisos/rutas.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "comun/codificacion.hpp"
#include "comun/utf8.hpp"
#include "contrato/rutas.hpp"

namespace tirk {

namespace {

// Accepts 2 to 50 lower-case ASCII letters, digits or hyphens, with no hyphen first: "a-1" passes,
// "-a1" and "A1" do not.
bool es_slug(std::string_view org) {
    if (org.size() < 2 || org.size() > 50) return false;
    const auto valido = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    if (org.front() == '-') return false;
    for (char c : org) {
        if (!valido(c)) return false;
    }
    return true;
}

// Zero padding keeps the width fixed: 0x2a becomes "000000000000002a".
std::string hex16(std::uint64_t h) { return fmt::format("{:016x}", h); }

}  // namespace

std::optional<std::string> ruta_conversacion(const Contexto& contexto) {
    const std::string ruta =
        contexto.raiz
            ? fmt::format("/t/{}/p/{}?hilo={}", contexto.org, contexto.mensaje, *contexto.raiz)
            : fmt::format("/t/{}/c/{}", contexto.org, contexto.canal);
    auto valida = validar_ruta_chat(ruta);
    if (!valida) return std::nullopt;
    return std::move(*valida);
}

std::string texto_para_aviso(std::string_view texto, std::size_t maximo) {
    std::string limpio;
    std::size_t cuenta = 0;
    // Tabs, carriage returns and the range 0x7F to 0x9F are dropped and not counted, so the limit
    // applies to what remains.
    caracteres::recorrer(texto, [&](std::string_view c) {
        const char32_t cp = caracteres::valor(c);
        if (cp == U'\n' || (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F))) {
            limpio += c;
            ++cuenta;
        }
        return true;
    });
    if (cuenta <= maximo) return limpio;
    // Must precede the subtraction below, which would wrap around for zero. With a limit of 120, a
    // text of 121 characters keeps 119 and gains the ellipsis.
    if (maximo == 0) return {};
    return tomar_caracteres(limpio, maximo - 1) + "\u2026";
}

std::string etiqueta_toast(std::string_view canal, const std::optional<std::string>& raiz) {
    // The prefixes keep a thread and a channel with the same id from hashing the same input. With
    // a root, the channel plays no part in the key.
    return hex16(fnv1a(raiz ? "h:" + *raiz : "c:" + std::string(canal)));
}

std::optional<std::string> grupo_toast(const Contexto* contexto,
                                       const std::optional<std::string>& ruta) {
    if (contexto) return etiqueta_toast(contexto->canal, contexto->raiz);
    if (!ruta) return std::nullopt;
    std::vector<std::string_view> segmentos;
    std::string_view resto = *ruta;
    for (;;) {
        const auto barra = resto.find('/');
        segmentos.push_back(resto.substr(0, barra));
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
    }
    std::string_view texto = *ruta;
    if (segmentos.size() >= 5 && segmentos[1] == "t" && segmentos[3] == "c") {
        // The segments are views into the route's own buffer, so this pointer difference is the
        // length up to the end of the fifth one. "/t/acme/c/123/x" splits into "", "t", "acme",
        // "c", "123" and "x", and is cut to the 13 characters of "/t/acme/c/123".
        const std::size_t largo = segmentos[4].data() + segmentos[4].size() - ruta->data();
        texto = texto.substr(0, largo);
    }
    return hex16(fnv1a(texto));
}

bool contexto_valido(const Contexto& contexto) {
    static constexpr std::array<std::string_view, 4> kTipos = {"dm", "group", "public", "private"};
    if (!es_slug(contexto.org)) return false;
    if (!es_texto_uuid(contexto.canal)) return false;
    if (!es_texto_uuid(contexto.mensaje)) return false;
    if (contexto.raiz && !es_texto_uuid(*contexto.raiz)) return false;
    for (std::string_view t : kTipos) {
        if (contexto.tipo == t) return true;
    }
    return false;
}

}  // namespace tirk

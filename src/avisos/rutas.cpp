#include "avisos/rutas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "avisos/caracteres.hpp"
#include "comun/utf8.hpp"
#include "contrato/errores.hpp"

namespace tirk {

namespace {

constexpr std::size_t kRutaMin = 3;
constexpr std::size_t kRutaMax = 512;

constexpr bool es_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Refuses the C0 controls, DEL and the C1 controls. A route comes from outside, so a text
// that is not UTF-8 at all is refused too rather than judged byte by byte.
bool sin_controles(std::string_view texto) {
    return recorrer_utf8(texto, [](char32_t cp) {
        return !(cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F));
    });
}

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

std::string hex16(std::uint64_t h) { return fmt::format("{:016x}", h); }

}  // namespace

std::uint64_t fnv1a(std::string_view texto, std::uint64_t base) {
    std::uint64_t h = base;
    for (char c : texto) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::optional<std::string> ruta_conversacion(const Contexto& contexto) {
    const std::string ruta =
        contexto.raiz
            ? fmt::format("/t/{}/p/{}?hilo={}", contexto.org, contexto.mensaje, *contexto.raiz)
            : fmt::format("/t/{}/c/{}", contexto.org, contexto.canal);
    auto valida = validar_ruta_chat(ruta);
    if (!valida) return std::nullopt;
    return std::move(*valida);
}

std::string tomar_caracteres(std::string_view texto, std::size_t n) {
    std::string salida;
    std::size_t tomados = 0;
    caracteres::recorrer(texto, [&](std::string_view c) {
        if (tomados == n) return false;
        salida += c;
        ++tomados;
        return true;
    });
    return salida;
}

std::string texto_para_aviso(std::string_view texto, std::size_t maximo) {
    std::string limpio;
    std::size_t cuenta = 0;
    caracteres::recorrer(texto, [&](std::string_view c) {
        const char32_t cp = caracteres::valor(c);
        if (cp == U'\n' || (cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F))) {
            limpio += c;
            ++cuenta;
        }
        return true;
    });
    if (cuenta <= maximo) return limpio;
    if (maximo == 0) return {};
    return tomar_caracteres(limpio, maximo - 1) + "\u2026";
}

std::string etiqueta_toast(std::string_view canal, const std::optional<std::string>& raiz) {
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
        const std::size_t largo = segmentos[4].data() + segmentos[4].size() - ruta->data();
        texto = texto.substr(0, largo);
    }
    return hex16(fnv1a(texto));
}

bool es_texto_uuid(std::string_view texto) {
    if (texto.size() != 36) return false;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
        if (guion ? texto[i] != '-' : !es_hex(texto[i])) return false;
    }
    return true;
}

std::expected<std::string, std::string> validar_ruta_chat(std::string_view ruta) {
    const bool valida = ruta.size() >= kRutaMin && ruta.starts_with("/t/") &&
                        ruta.size() <= kRutaMax && !ruta.contains("://") && !ruta.contains("..") &&
                        !ruta.contains('\\') && sin_controles(ruta);
    if (!valida) return std::unexpected(std::string(error_pagina::kDestinoNoValido));
    return std::string(ruta);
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

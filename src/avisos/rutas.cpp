#include "avisos/rutas.hpp"

#include <array>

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

}  // namespace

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

#include "contrato/rutas.hpp"

#include <cstddef>

#include "comun/utf8.hpp"
#include "contrato/errores.hpp"

namespace tirk {

namespace {

constexpr std::size_t kRutaMin = 3;
constexpr std::size_t kRutaMax = 512;

// Refuses the C0 controls, DEL and the C1 controls. A route comes from outside, so a text
// that is not UTF-8 at all is refused too rather than judged byte by byte.
bool sin_controles(std::string_view texto) {
    return recorrer_utf8(texto, [](char32_t cp) {
        return !(cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F));
    });
}

}  // namespace

std::expected<std::string, std::string> validar_ruta_chat(std::string_view ruta) {
    const bool valida = ruta.size() >= kRutaMin && ruta.starts_with("/t/") &&
                        ruta.size() <= kRutaMax && !ruta.contains("://") && !ruta.contains("..") &&
                        !ruta.contains('\\') && sin_controles(ruta);
    if (!valida) return std::unexpected(std::string(error_pagina::kDestinoNoValido));
    return std::string(ruta);
}

}  // namespace tirk

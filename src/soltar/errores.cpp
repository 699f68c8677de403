/*
 * Turns refusals into the codes the page receives and makes page text fit for one line. The
 * cleaning walks bytes but counts characters, so the limit holds for text beyond ASCII too.
 */
#include "soltar/errores.hpp"

#include <array>

#include "comun/utf8.hpp"

namespace tirk::soltar {

namespace {

// Indexed by the value of TipoErrorSoltar, so the order must match the enum: Longitud is 8 and
// gives "longitud". Only the first entry is completed with a field.
constexpr std::array<std::string_view, 12> kCodigos = {
    "forma_invalida:", "demasiados", "destino",         "ruta", "texto",    "url", "token_invalido",
    "fuera_de_rango",  "longitud",   "no_se_pudo_leer", "voz",  "pantalla",
};

bool es_continuacion(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string codigo_error_soltar(const ErrorSoltar& error) {
    std::string codigo(kCodigos[static_cast<std::size_t>(error.tipo)]);
    if (error.tipo == TipoErrorSoltar::Forma) codigo += error.campo;
    return codigo;
}

std::string recortar_texto_visible(std::string_view texto, std::size_t limite) {
    std::string limpio;
    limpio.reserve(texto.size());
    std::size_t caracteres = 0;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto b = static_cast<unsigned char>(texto[i]);
        if (b < 0x20 || b == 0x7F) {
            limpio += ' ';
        } else if (b == 0xC2 && i + 1 < texto.size() &&
                   static_cast<unsigned char>(texto[i + 1]) <= 0x9F &&
                   es_continuacion(static_cast<unsigned char>(texto[i + 1]))) {
            // U+0080..U+009F, the C1 controls.
            limpio += ' ';
            // Skips the second byte, so the pair C2 85 gives one space and counts once.
            ++i;
        } else {
            limpio += texto[i];
            // Continuation bytes are copied but not counted: the two bytes of "é" make one
            // character.
            if (es_continuacion(b)) continue;
        }
        ++caracteres;
    }
    if (caracteres <= limite) return limpio;
    // Leaves room for the ellipsis: "abcdefg" with a limit of 5 becomes "abcd…".
    std::string cortado = tomar_caracteres(limpio, limite == 0 ? 0 : limite - 1);
    cortado += "\u2026";
    return cortado;
}

bool en_blanco(std::string_view texto) {
    return recorrer_utf8(texto, [](char32_t cp) { return es_espacio_unicode(cp); });
}

}  // namespace tirk::soltar

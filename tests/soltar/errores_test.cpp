/*
 * Runs two tables of cases, one over codigo_error_soltar, which turns an error into its text code,
 * and one over recortar_texto_visible, which blanks control characters and shortens text. The rows
 * share no state, and a failing row does not stop the ones after it.
 */
#include "soltar/errores.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tirk::soltar {
namespace {

// The count is of pieces, not bytes: 80 copies of a two-byte letter make 160 bytes.
std::string repetir(std::string_view trozo, std::size_t veces) {
    std::string r;
    for (std::size_t i = 0; i < veces; ++i) r += trozo;
    return r;
}

TEST(ErrorSoltar, CadaVarianteDaSuCodigo) {
    using T = TipoErrorSoltar;
    const std::pair<ErrorSoltar, std::string_view> casos[] = {
        {ErrorSoltar::forma("resultados"), "forma_invalida:resultados"},
        {{T::Demasiados}, "demasiados"},
        {{T::Destino}, "destino"},
        {{T::Ruta}, "ruta"},
        {{T::Texto}, "texto"},
        {{T::Url}, "url"},
        {{T::TokenInvalido}, "token_invalido"},
        {{T::FueraDeRango}, "fuera_de_rango"},
        {{T::Longitud}, "longitud"},
        {{T::NoSePudoLeer}, "no_se_pudo_leer"},
        {{T::VozInvalida}, "voz"},
        {{T::PantallaInvalida}, "pantalla"},
    };
    for (const auto& [error, codigo] : casos) EXPECT_EQ(codigo_error_soltar(error), codigo);
}

TEST(RecortarTextoVisible, LimpiaYCortaPorCaracteres) {
    const std::string ene = "\xC3\xB1";
    // The limit counts characters and the ellipsis takes one of them: at 80, a text of 80 stays
    // whole, while one of 81 keeps 79 plus the ellipsis. Control characters become one space each.
    struct Caso {
        std::string texto;
        std::size_t limite;
        std::string esperado;
    } casos[] = {
        {"", 80, ""},
        {repetir("a", 80), 80, repetir("a", 80)},
        {repetir("a", 81), 80, repetir("a", 79) + "\u2026"},
        {repetir(ene, 80), 80, repetir(ene, 80)},
        {repetir(ene, 81), 80, repetir(ene, 79) + "\u2026"},
        // An emoji is one character; a combining accent is one of its own.
        {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
        {"e\u0301x", 2, "e\u2026"},
        {"a\tb\nc", 80, "a b c"},
        {"\u0085\u009F\u00A0\u00A9\u200B\u2028\x1B\x7F", 80, "  \u00A0\u00A9\u200B\u2028  "},
        {repetir("\n", 300), 200, repetir(" ", 199) + "\u2026"},
        {"  x  ", 80, "  x  "},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(recortar_texto_visible(c.texto, c.limite), c.esperado) << c.texto;
    }
}

}  // namespace
}  // namespace tirk::soltar

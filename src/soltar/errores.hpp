#pragma once

// Why a drop command refuses what the page sent, and the cleaning of page text that is shown on
// one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tirk::soltar {

enum class TipoErrorSoltar : std::uint8_t {
    Forma,
    Demasiados,
    Destino,
    Ruta,
    Texto,
    Url,
    TokenInvalido,
    FueraDeRango,
    Longitud,
    NoSePudoLeer,
    VozInvalida,
    PantallaInvalida,
};

struct ErrorSoltar {
    // NOLINTNEXTLINE(google-explicit-constructor): a variant is its own refusal
    constexpr ErrorSoltar(TipoErrorSoltar t, std::string_view c = {}) : tipo(t), campo(c) {}

    TipoErrorSoltar tipo;
    // Forma only: the refused field, a fixed text of the refusing code, never page text.
    std::string_view campo;

    [[nodiscard]] static ErrorSoltar forma(std::string_view campo) {
        return {TipoErrorSoltar::Forma, campo};
    }
    friend bool operator==(const ErrorSoltar&, const ErrorSoltar&) = default;
};

// The code the page receives: "forma_invalida:{campo}", "demasiados", ... "pantalla".
[[nodiscard]] std::string codigo_error_soltar(const ErrorSoltar& error);

// One line of at most `limite` characters (Unicode scalar values): U+0000..U+001F and
// U+007F..U+009F become spaces, and a longer text keeps `limite` - 1 characters and ends in
// "…". Nothing is trimmed or folded. A text that is not UTF-8 is cleaned byte by byte.
[[nodiscard]] std::string recortar_texto_visible(std::string_view texto, std::size_t limite);

// A text made only of Unicode white space, the empty text included: what trimming empties.
[[nodiscard]] bool en_blanco(std::string_view texto);

}  // namespace tirk::soltar

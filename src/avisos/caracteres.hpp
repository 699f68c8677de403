#pragma once

// Walking the characters of the texts notifications show and queue. These texts reach here as
// UTF-8 already (JSON strings, checked form values), so a stray byte only stands alone.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "comun/utf8.hpp"

namespace tirk::caracteres {

// Length of the UTF-8 sequence a lead byte opens.
inline std::size_t largo_secuencia(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

// The value of one character's bytes.
inline char32_t valor(std::string_view c) {
    const auto b = static_cast<unsigned char>(c[0]);
    if (c.size() == 1) return b;
    char32_t cp = b & (0x7F >> c.size());
    for (std::size_t k = 1; k < c.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(c[k]) & 0x3F);
    }
    return cp;
}

// Hands each character's bytes to `f` until it answers false.
template <class F>
void recorrer(std::string_view texto, F&& f) {
    std::size_t i = 0;
    while (i < texto.size()) {
        const std::size_t largo =
            std::min(largo_secuencia(static_cast<unsigned char>(texto[i])), texto.size() - i);
        if (!f(texto.substr(i, largo))) return;
        i += largo;
    }
}

// Characters counted as Unicode scalar values.
inline std::size_t contar(std::string_view texto) {
    return static_cast<std::size_t>(std::ranges::count_if(
        texto, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace tirk::caracteres

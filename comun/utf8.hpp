#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tirk {

// Walks the code points of a text that came from outside. `f(cp)` answers whether to go on;
// the walk answers false as soon as the text is not UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included) or `f` stops it.
template <class F>
bool recorrer_utf8(std::string_view texto, F&& f) {
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto b = static_cast<unsigned char>(texto[i]);
        std::size_t largo = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            largo = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            largo = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            largo = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            largo = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + largo > texto.size()) return false;
        for (std::size_t k = 1; k < largo; ++k) {
            const auto c = static_cast<unsigned char>(texto[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((largo == 3 && cp < 0x800) || (largo == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        if (!f(cp)) return false;
        i += largo;
    }
    return true;
}

// A character of Unicode's White_Space property.
constexpr bool es_espacio_unicode(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// A character that changes how the text around it is shown without showing itself: the
// direction embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) and the
// zero-width characters and marks (U+200B..U+200F, U+FEFF). In a file name they can make
// "factura\u202Efdp.exe" show a false extension, so names from outside never keep them.
constexpr bool es_invisible_o_de_direccion(char32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

inline bool es_utf8(std::string_view texto) {
    return recorrer_utf8(texto, [](char32_t) { return true; });
}

// Appends one code point (at most U+10FFFF) in UTF-8.
inline void agregar_utf8(std::string& s, char32_t cp) {
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Bytes that are not UTF-8 become U+FFFD, one for each byte that cannot start a sequence.
inline std::string reparar_utf8(std::string_view texto) {
    std::string salida;
    std::size_t i = 0;
    while (i < texto.size()) {
        const auto b = static_cast<unsigned char>(texto[i]);
        const std::size_t largo = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const std::string_view pieza = texto.substr(i, largo);
        if (pieza.size() == largo && es_utf8(pieza)) {
            salida += pieza;
            i += largo;
        } else {
            salida += "\uFFFD";
            ++i;
        }
    }
    return salida;
}

// Walking the characters of texts that are UTF-8 already (JSON strings, checked form values),
// where a stray byte only stands alone.
namespace caracteres {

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

}  // namespace caracteres

// The first `n` characters (Unicode scalar values) of a text; a UTF-8 sequence is never split.
inline std::string tomar_caracteres(std::string_view texto, std::size_t n) {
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

}  // namespace tirk

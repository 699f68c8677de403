#pragma once

// Letter case of protocol names (schemes, hosts, header and key names, registry paths): only
// A-Z and a-z change, whatever locale GTK has set, so the bytes of UTF-8 text stay as they are.

#include <string>
#include <string_view>

namespace tirk::ascii {

constexpr char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char mayuscula(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr std::string en_minusculas(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = minuscula(c);
    return r;
}

constexpr std::string en_mayusculas(std::string_view texto) {
    std::string r(texto);
    for (char& c : r) c = mayuscula(c);
    return r;
}

constexpr bool iguales_sin_caso(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (minuscula(a[i]) != minuscula(b[i])) return false;
    }
    return true;
}

// Byte order after lowering, bytes read unsigned: the order of an ordered map keyed without case.
constexpr bool menor_sin_caso(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(minuscula(a[i]));
        const auto y = static_cast<unsigned char>(minuscula(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace tirk::ascii

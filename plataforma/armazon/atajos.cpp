/*
 * Translates shortcut texts such as "Control+Alt+Z" into an Atajo whose key bears GTK's name, and
 * writes such an Atajo as a GTK accelerator. The parser takes off one modifier at each '+' and
 * gives what remains to tecla_gtk, so the key must come last.
 */
#include <algorithm>
#include <charconv>

#include "comun/ascii.hpp"
#include "plataforma/armazon/complementos.hpp"

namespace tirk::armazon {

namespace {

std::optional<std::string> tecla_gtk(std::string_view t) {
    // Holds for capitals only: "Z" gives "z", while "z" passes every later test and is refused.
    if (t.size() == 1 && ascii::minuscula(t[0]) != t[0])
        return std::string(1, ascii::minuscula(t[0]));
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return std::string(t);
    if (t == "Space") return "space";
    if (t.size() < 2 || t[0] != 'F') return std::nullopt;
    const auto cifras = t.substr(1);
    if (!std::ranges::all_of(cifras, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned n = 0;
    // Reading the number drops leading zeros, so "F05" becomes "F5"; "F25" and numbers too big for
    // unsigned are refused below.
    auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), n);
    if (error != std::errc{} || n < 1 || n > 24) return std::nullopt;
    return "F" + std::to_string(n);
}

}  // namespace

Res<Atajo> analizar_atajo_gtk(std::string_view texto) {
    auto fallo = [&] { return std::unexpected("Couldn't parse shortcut: " + std::string(texto)); };
    Atajo a;
    a.texto = std::string(texto);
    std::string_view resto = texto;
    for (auto mas = resto.find('+'); mas != std::string_view::npos; mas = resto.find('+')) {
        const auto pieza = resto.substr(0, mas);
        bool* bandera = pieza == "Control" ? &a.control
                        : pieza == "Alt"   ? &a.alt
                        : pieza == "Shift" ? &a.mayusculas
                        : pieza == "Super" ? &a.super
                                           : nullptr;
        // A repeated modifier fails like an unknown one: "Alt+Alt+Z" stops at the second "Alt",
        // "+Z" at its empty piece.
        if (bandera == nullptr || *bandera) return fallo();
        *bandera = true;
        resto.remove_prefix(mas + 1);
    }
    auto tecla = tecla_gtk(resto);
    if (!tecla) return fallo();
    a.tecla = std::move(*tecla);
    return a;
}

std::string acelerador_gtk(const Atajo& atajo) {
    std::string r;
    if (atajo.control) r += "<Control>";
    if (atajo.alt) r += "<Alt>";
    if (atajo.mayusculas) r += "<Shift>";
    if (atajo.super) r += "<Super>";
    return r + atajo.tecla;
}

}  // namespace tirk::armazon

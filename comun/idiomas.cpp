/*
 * Turns the locale variables of the environment into an ordered list of language names, and keeps
 * one process-wide pointer that decides which implementation callers get. While that pointer is
 * null, callers get a built-in object that reads the real environment.
 */
#include "comun/idiomas.hpp"

#include <atomic>
#include <string_view>

namespace tirk::plataforma {

namespace {

// "de_DE.UTF-8@euro" names the language "de_DE": the code set and the modifier say how
// text is encoded and spelled, not which language it is.
std::string sin_codificacion(std::string_view nombre) {
    // With neither mark present find_first_of gives npos and the whole name stays. ".UTF-8" leaves
    // an empty name, which is why the callers test for one.
    return std::string(nombre.substr(0, nombre.find_first_of(".@")));
}

std::atomic<const Idiomas*> instalados{nullptr};

}  // namespace

IdiomasDeEntorno::IdiomasDeEntorno(Entorno entorno) : entorno_(std::move(entorno)) {}

std::vector<std::string> IdiomasDeEntorno::preferidos() const {
    std::vector<std::string> lista;
    if (const auto language = entorno_("LANGUAGE")) {
        std::string_view resto = *language;
        while (!resto.empty()) {
            const auto fin = resto.find(':');
            const std::string nombre = sin_codificacion(resto.substr(0, fin));
            resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
            if (!nombre.empty()) {
                lista.push_back(nombre);
            }
        }
        // LANGUAGE set to ":" yields no name at all, so the variables below are still asked.
        if (!lista.empty()) {
            return lista;
        }
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto valor = entorno_(variable); valor && !valor->empty()) {
            if (std::string nombre = sin_codificacion(*valor); !nombre.empty()) {
                lista.push_back(std::move(nombre));
            }
            // The first variable with a value decides alone: LC_ALL=".UTF-8" gives an empty list
            // even when LANG is "de_DE".
            break;
        }
    }
    return lista;
}

const Idiomas& idiomas() {
    if (const Idiomas* propios = instalados.load(std::memory_order_acquire)) {
        return *propios;
    }
    static const IdiomasDeEntorno del_sistema;
    return del_sistema;
}

const Idiomas* poner_idiomas(const Idiomas* nuevos) {
    return instalados.exchange(nuevos, std::memory_order_acq_rel);
}

}  // namespace tirk::plataforma

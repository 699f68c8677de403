/*
 * Builds the JSON from the inside out: `modelo_json` joins rows from `fila_json` with text blocks
 * that `textos_json` fills from the key lists of the code under test, so a key added to a list
 * appears here too. The row number runs through ids, names and `actividad`, which keeps rows
 * distinct and expected values easy to work out. The helpers share no state and return fresh
 * values, so a test may alter its own copy freely.
 */
#pragma once

// Valid quick-access models and row images for the tests, built as the main page sends them,
// so that each case changes one thing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "acceso/acceso_rapido.hpp"
#include "comun/codificacion.hpp"
#include "comun/json.hpp"

namespace tirk::acceso::prueba {

// The channel id of row `n` (0 to 15).
inline std::string canal_de(int n) {
    // A single hexadecimal digit ends the id, so it stays 36 characters long: 10 gives a final
    // `a`. `n` indexes the literal unchecked, so the range above is a precondition.
    return "00000000-0000-0000-0000-00000000000" + std::string(1, "0123456789abcdef"[n]);
}

// Must agree with the `org` and `canal` that `fila_json` writes beside it.
inline std::string id_de(int n) { return "acme:" + canal_de(n); }

// A PNG signature and header naming `ancho` by `alto`, padded with zeros to `bytes`.
inline std::string png(std::uint32_t ancho, std::uint32_t alto, std::size_t bytes = 64) {
    // Eight bytes of signature, then the chunk length (13) and the type: 16 bytes in all, so the
    // width starts at offset 16 and the height at 20.
    std::vector<std::uint8_t> b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,
                                   0,    0,    0,    13,   'I',  'H',  'D',  'R'};
    // PNG numbers are big-endian, so the highest byte goes first: 64 becomes 00 00 00 40.
    for (std::uint32_t n : {ancho, alto}) {
        for (int desplazamiento = 24; desplazamiento >= 0; desplazamiento -= 8)
            b.push_back(static_cast<std::uint8_t>(n >> desplazamiento));
    }
    // The header so far takes 24 bytes, so the default adds 40 zeros; a `bytes` below 24 would cut
    // the size fields short.
    b.resize(bytes, 0);
    return codificar_base64(b);
}

// Row `n` with all of its 24 keys.
inline json::Valor fila_json(int n) {
    // Row 1 alone is urgent and `actividad` grows with `n`, so the urgent row is never the first
    // one.
    return json::Valor{{"id", id_de(n)},
                       {"org", "acme"},
                       {"canal", canal_de(n)},
                       {"nombre", "Sala " + std::to_string(n)},
                       {"etiqueta", "Acme"},
                       {"png", png(64, 64)},
                       {"marca_org", png(32, 32)},
                       {"inicial", "S"},
                       {"color", "#12abEF"},
                       {"no_leido", false},
                       {"mencion", true},
                       {"presencia", "online"},
                       {"en_llamada", false},
                       {"borrador", false},
                       {"archivado", false},
                       {"desactivado", false},
                       {"sin_sesion", false},
                       {"llamable", true},
                       {"enviable", true},
                       {"tipo", "dm"},
                       {"urgente", n == 1},
                       {"actividad", n},
                       {"estado", "en reunión"},
                       {"soltar",
                        {{"enviable", true},
                         {"motivo", nullptr},
                         {"texto_destino", "Enviar a Sala"},
                         {"riesgo", {{"miembros", 3}, {"invitados", 0}}}}}};
}

// Each text repeats its key, so a value found later tells which key it came from. `claves` can be
// any range whose elements convert to `string_view`.
inline json::Valor textos_json(std::string_view idioma, const auto& claves) {
    json::Valor textos = json::Valor::object();
    for (std::string_view clave : claves)
        textos[std::string(clave)] = "texto de " + std::string(clave);
    return json::Valor{{"idioma", idioma}, {"textos", std::move(textos)}};
}

// `v` sits beside `idioma` and `textos`, as in the two blocks below; `soltar` is built without it.
inline json::Valor pantalla_json() {
    auto r = textos_json("es", kClavesPantalla);
    r["v"] = 1;
    return r;
}

inline json::Valor hablar_json() {
    auto r = textos_json("es", kClavesHablar);
    r["v"] = 1;
    return r;
}

inline json::Valor todo_json() {
    auto r = textos_json("es", kClavesTodo);
    r["v"] = 1;
    r["atajos"] = json::Valor::array({json::Valor{{"clave", "hoy"}, {"texto", "Para hoy"}}});
    return r;
}

// A model of `filas` rows with every block.
inline json::Valor modelo_json(int filas = 2) {
    // Created as an array, so `filas` = 0 still gives an empty list. `filas` can be 16 at most,
    // because `canal_de` takes no row above 15.
    json::Valor items = json::Valor::array();
    for (int n = 0; n < filas; ++n) items.push_back(fila_json(n));
    return json::Valor{{"con_sesion", true},
                       {"varias_orgs", false},
                       {"items", std::move(items)},
                       {"textos",
                        {{"llamar", "Llamar"},
                         {"abrir", "Abrir"},
                         {"quitar", "Quitar"},
                         {"ocultos", "Ocultos"},
                         {"nombre", "Acceso rápido"},
                         {"mas", "Más"},
                         {"grupo", "Grupo"}}},
                       {"soltar", textos_json("es", kClavesSoltar)},
                       {"hablar", hablar_json()},
                       {"todo", todo_json()},
                       {"pantalla", pantalla_json()}};
}

}  // namespace tirk::acceso::prueba

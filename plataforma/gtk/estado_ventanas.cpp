/*
 * Turns the saved window states into a map and back to JSON text, and merges a live window's state
 * into a saved one. Reading and writing share the one field table, kEstado, so a key renamed there
 * changes in both directions at once. Nothing here touches the disk or keeps state between calls:
 * callers pass in the text and the states.
 */
#include "plataforma/gtk/estado_ventanas.hpp"

#include <map>
#include <optional>

#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "plataforma/armazon/complementos.hpp"

namespace tirk::gtk {

namespace {

constexpr auto kOpcional = json::Presencia::opcional;

// A field that is missing keeps its default; one that is there must read, or the whole entry is
// dropped.
const json::Registro<EstadoVentana> kEstado{
    "EstadoVentana",
    {{"width", &EstadoVentana::ancho, kOpcional},
     {"height", &EstadoVentana::alto, kOpcional},
     {"x", &EstadoVentana::x, kOpcional},
     {"y", &EstadoVentana::y, kOpcional},
     {"prev_x", &EstadoVentana::x_previa, kOpcional},
     {"prev_y", &EstadoVentana::y_previa, kOpcional},
     {"maximized", &EstadoVentana::maximizada, kOpcional},
     {"visible", &EstadoVentana::visible, kOpcional},
     {"decorated", &EstadoVentana::decorada, kOpcional},
     {"fullscreen", &EstadoVentana::pantalla_completa, kOpcional}},
    {.arreglo = json::Arreglo::se_rechaza}};

// Labels to entries; a damaged entry is read as none.
const json::PorClave<json::Tolerante<json::Registro<EstadoVentana>>> kEstados{{kEstado}};

}  // namespace

EstadosVentanas leer_estados(std::string_view texto) {
    EstadosVentanas r;
    auto raiz = json::leer(texto);
    if (!raiz) return r;
    std::map<std::string, std::optional<EstadoVentana>> leidos;
    // Entries reach `r` only after the whole object has read, so a root of the wrong shape gives
    // an empty map, not a partial one.
    if (!json::leer_valor(*raiz, leidos, kEstados)) return r;
    for (auto& [etiqueta, e] : leidos) {
        // A damaged entry costs only its own label: with "a" good and "b" damaged, the result
        // holds just "a".
        if (e) r.emplace(etiqueta, *e);
    }
    return r;
}

std::string escribir_estados(const EstadosVentanas& estados) {
    json::ValorOrdenado raiz = json::ValorOrdenado::object();
    for (const auto& [etiqueta, e] : estados) {
        // Goes through the same table that reads it, so each field lands under the key
        // leer_estados looks for.
        raiz[etiqueta] = kEstado.escribir(e);
    }
    return json::escribir_sangrado(raiz);
}

// `guardado` is a copy, so the caller's saved state stays as it was. With `banderas` 5 (1 + 4),
// size and maximized come from `actual` and the rest from `guardado`.
EstadoVentana mezclar(EstadoVentana guardado, const EstadoVentana& actual, std::uint32_t banderas) {
    using namespace armazon;
    if ((banderas & kEstadoTamano) != 0) {
        guardado.ancho = actual.ancho;
        guardado.alto = actual.alto;
    }
    // One flag moves both pairs, so the position and the previous one come from the same state.
    if ((banderas & kEstadoPosicion) != 0) {
        guardado.x = actual.x;
        guardado.y = actual.y;
        guardado.x_previa = actual.x_previa;
        guardado.y_previa = actual.y_previa;
    }
    if ((banderas & kEstadoMaximizada) != 0) guardado.maximizada = actual.maximizada;
    if ((banderas & kEstadoVisible) != 0) guardado.visible = actual.visible;
    if ((banderas & kEstadoDecoraciones) != 0) guardado.decorada = actual.decorada;
    if ((banderas & kEstadoPantallaCompleta) != 0) {
        guardado.pantalla_completa = actual.pantalla_completa;
    }
    return guardado;
}

}  // namespace tirk::gtk

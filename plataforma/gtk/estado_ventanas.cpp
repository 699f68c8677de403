#include "plataforma/gtk/estado_ventanas.hpp"

#include "comun/json.hpp"
#include "plataforma/armazon/complementos.hpp"

namespace tirk::gtk {

namespace {

template <class T, class F>
bool leer_campo(const json::Valor& objeto, const char* clave, T& destino, F&& como) {
    auto it = objeto.find(clave);
    if (it == objeto.end()) return true;
    auto v = como(*it);
    if (!v) return false;
    destino = *v;
    return true;
}

}  // namespace

EstadosVentanas leer_estados(std::string_view texto) {
    EstadosVentanas r;
    auto raiz = json::leer(texto);
    if (!raiz || !raiz->is_object()) return r;
    for (const auto& [etiqueta, valor] : raiz->items()) {
        if (!valor.is_object()) continue;
        EstadoVentana e;
        const bool bien = leer_campo(valor, "width", e.ancho, json::como_u32) &&
                          leer_campo(valor, "height", e.alto, json::como_u32) &&
                          leer_campo(valor, "x", e.x, json::como_i32) &&
                          leer_campo(valor, "y", e.y, json::como_i32) &&
                          leer_campo(valor, "prev_x", e.x_previa, json::como_i32) &&
                          leer_campo(valor, "prev_y", e.y_previa, json::como_i32) &&
                          leer_campo(valor, "maximized", e.maximizada, json::como_booleano) &&
                          leer_campo(valor, "visible", e.visible, json::como_booleano) &&
                          leer_campo(valor, "decorated", e.decorada, json::como_booleano) &&
                          leer_campo(valor, "fullscreen", e.pantalla_completa, json::como_booleano);
        if (bien) r.emplace(etiqueta, e);
    }
    return r;
}

std::string escribir_estados(const EstadosVentanas& estados) {
    json::ValorOrdenado raiz = json::ValorOrdenado::object();
    for (const auto& [etiqueta, e] : estados) {
        json::ValorOrdenado v = json::ValorOrdenado::object();
        v["width"] = e.ancho;
        v["height"] = e.alto;
        v["x"] = e.x;
        v["y"] = e.y;
        v["prev_x"] = e.x_previa;
        v["prev_y"] = e.y_previa;
        v["maximized"] = e.maximizada;
        v["visible"] = e.visible;
        v["decorated"] = e.decorada;
        v["fullscreen"] = e.pantalla_completa;
        raiz[etiqueta] = std::move(v);
    }
    return json::escribir_sangrado(raiz);
}

EstadoVentana mezclar(EstadoVentana guardado, const EstadoVentana& actual, std::uint32_t banderas) {
    using namespace armazon;
    if ((banderas & kEstadoTamano) != 0) {
        guardado.ancho = actual.ancho;
        guardado.alto = actual.alto;
    }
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

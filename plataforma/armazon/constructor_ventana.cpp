/*
 * Gathers a window's settings and handlers through chained calls, then creates the window in one
 * step. The setters only fill the description or store a handler, so nothing reaches the engine
 * before construir(). That call moves to the main thread, refuses a label already in use, asks the
 * engine for the window, records it in the core and then tells the plugins.
 */
#include <fmt/core.h>

#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk::armazon {

ConstructorVentana::ConstructorVentana(const App& app, std::string etiqueta, DestinoVentana destino)
    : nucleo_(app.nucleo()) {
    descripcion_.etiqueta = std::move(etiqueta);
    descripcion_.destino = std::move(destino);
}

// Each use defines one setter that takes its value by copy, moves it into the description and
// returns the builder, so calls can be chained.
#define TIRK_CAMPO(nombre, tipo, campo)                      \
    ConstructorVentana& ConstructorVentana::nombre(tipo v) { \
        descripcion_.campo = std::move(v);                   \
        return *this;                                        \
    }

TIRK_CAMPO(titulo, std::string, titulo)
TIRK_CAMPO(visible, bool, visible)
TIRK_CAMPO(enfocada, bool, enfocada)
TIRK_CAMPO(decoraciones, bool, decoraciones)
TIRK_CAMPO(sombra, bool, sombra)
TIRK_CAMPO(redimensionable, bool, redimensionable)
TIRK_CAMPO(minimizable, bool, minimizable)
TIRK_CAMPO(maximizable, bool, maximizable)
TIRK_CAMPO(cerrable, bool, cerrable)
TIRK_CAMPO(siempre_encima, bool, siempre_encima)
TIRK_CAMPO(saltar_barra_tareas, bool, saltar_barra_tareas)
TIRK_CAMPO(transparente, bool, transparente)
TIRK_CAMPO(arrastrar_soltar_nativo, bool, arrastrar_soltar_nativo)
TIRK_CAMPO(menu_app, bool, menu_app)
TIRK_CAMPO(color_fondo, ColorRgba, color_fondo)
TIRK_CAMPO(color_fondo_webview, ColorRgba, color_fondo_webview)
TIRK_CAMPO(script_inicio, std::string, script_inicio)

#undef TIRK_CAMPO

ConstructorVentana& ConstructorVentana::tamano_interior(double ancho, double alto) {
    descripcion_.tamano_interior = TamanoLogico{ancho, alto};
    return *this;
}
ConstructorVentana& ConstructorVentana::tamano_minimo(double ancho, double alto) {
    descripcion_.tamano_minimo = TamanoLogico{ancho, alto};
    return *this;
}
ConstructorVentana& ConstructorVentana::posicion(double x, double y) {
    descripcion_.posicion = PosicionLogica{x, y};
    return *this;
}
// There is one slot per kind of handler: a second call replaces the first handler instead of
// adding to it.
ConstructorVentana& ConstructorVentana::al_cargar_pagina(AlCargarPagina manejador) {
    al_cargar_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_navegar(AlNavegar manejador) {
    al_navegar_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_ventana_nueva(AlVentanaNueva manejador) {
    al_ventana_nueva_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_cambiar_titulo(AlCambiarTitulo manejador) {
    al_titulo_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_descargar(AlDescargar manejador) {
    al_descargar_ = std::move(manejador);
    return *this;
}

Res<Ventana> ConstructorVentana::construir() {
    auto n = nucleo_;
    return detalle::esperar_en_principal(*n, [&]() -> Res<Ventana> {
        {
            // The check and the later insertion take the lock separately. Running the whole job on
            // the main thread is what keeps two builders with the same label from interleaving
            // between them.
            std::scoped_lock bloqueo(n->mutex_ventanas);
            if (n->por_etiqueta.contains(descripcion_.etiqueta)) {
                return std::unexpected(
                    fmt::format("a webview with label `{}` already exists", descripcion_.etiqueta));
            }
        }
        // Both error returns come before the handlers are moved out, so a failed attempt leaves
        // the builder complete and it can be tried again.
        auto id = n->motor->crear_ventana(descripcion_);
        if (!id) return std::unexpected(id.error());
        auto d = std::make_shared<detalle::DatosVentana>();
        d->id = *id;
        d->etiqueta = descripcion_.etiqueta;
        d->al_cargar = std::move(al_cargar_);
        d->al_navegar = std::move(al_navegar_);
        d->al_ventana_nueva = std::move(al_ventana_nueva_);
        d->al_titulo = std::move(al_titulo_);
        d->al_descargar = std::move(al_descargar_);
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            // Both maps change under one lock, so whoever holds it finds the window by id and by
            // label, or by neither.
            n->ventanas.emplace(*id, d);
            n->por_etiqueta.insert_or_assign(d->etiqueta, *id);
        }
        Ventana v(n, *id, d->etiqueta);
        std::vector<std::shared_ptr<Complemento>> lista;
        {
            std::scoped_lock bloqueo(n->mutex_complementos);
            // The list is copied so that the lock is not held while plugin code runs. The window
            // is already registered by then, so a plugin can look it up.
            lista = n->complementos;
        }
        for (auto& c : lista) c->al_crear_ventana(v);
        return v;
    });
}

}  // namespace tirk::armazon

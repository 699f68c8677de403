#pragma once

// Inside of a GTK window, shared by the sources that make it up: building (ventana.cpp), the
// navigation policy (navegacion.cpp), the web process's failures and heartbeat
// (proceso_web.cpp), the page bridge's messages (mensajes_puente.cpp), the window's own events
// (eventos_ventana.cpp), the requests (peticiones.cpp) and the queries (consultas.cpp).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

inline std::uint64_t ahora_ms() {
    return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
}

inline int escala(const VentanaGtk& v) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(v.ventana));
}

inline void avisar(VentanaGtk& v, const armazon::EventoVentana& evento) {
    if (v.motor->receptor() != nullptr) v.motor->receptor()->al_evento_ventana(v.id, evento);
}

inline std::string uri_actual(WebKitWebView* web) {
    const char* uri = webkit_web_view_get_uri(web);
    return uri != nullptr ? uri : "";
}

// Adds a script run at the start of every top-frame document: in the world `mundo`, or in the
// page's own when it is null (mensajes_puente.cpp).
void agregar_script(WebKitUserContentManager* contenido, const std::string& fuente,
                    const char* mundo);

// ---- mensajes_puente.cpp ---------------------------------------------------------------------
// How many documents in a row may fail to greet before the window stops reporting it: each
// report makes the program load the page again.
inline constexpr int kIntentosSinSaludo = 3;
// The page's calls and greetings, heard on the window's web view.
void conectar_puente(VentanaGtk& v);
// Starts the wait for the greeting of the document a load has just committed.
void esperar_saludo(VentanaGtk& v);

// ---- navegacion.cpp --------------------------------------------------------------------------
// Page loads, the navigation filter, new windows and the title.
void conectar_navegacion(VentanaGtk& v);
// A page of an address of its own (http, https or local): one a window can be put back on, and
// one that may call the program; not the engine's, nor one made by the page before it (data:,
// blob:).
bool es_pagina_propia(const std::string& uri);
// Puts the window back on the last page of its own it committed (its first address before any),
// away from an engine's page that reached its top whichever way it came: a page can set the top
// frame's address by ways the navigation cannot tell from a frame's, and a window may have no
// history to go back through.
void volver_a_la_aceptada(VentanaGtk& v);
// Loads `uri` in the top frame as a navigation the window has judged (see extension/arriba.hpp).
void cargar_arriba(VentanaGtk& v, const std::string& uri);

// ---- gestos.cpp ------------------------------------------------------------------------------
// The user's input on the page, counted, and the navigation actions' gestures, read before the
// window's policy hears of them (so connected before conectar_navegacion).
void conectar_gestos(VentanaGtk& v);
// The inputs a navigation action may come from, as the engine reads it (armazon::Gesto); none
// for one it reads as the page's own doing.
[[nodiscard]] armazon::Gesto gesto_de(const VentanaGtk& v, WebKitNavigationAction* accion);
// The gesture of the latest navigation action the engine asked about, for its address; none for
// another address.
[[nodiscard]] armazon::Gesto gesto_de_la_ultima(const VentanaGtk& v, const std::string& uri);

// ---- proceso_web.cpp -------------------------------------------------------------------------
// The web process's end and hang, and the heartbeat that catches a hang WebKit does not see.
void vigilar_proceso(VentanaGtk& v);
// Ends a hung web process, so that the load about to be asked starts a fresh one.
void relevar_si_colgado(VentanaGtk& v);
// The page cannot reach the program: reported as a page that stopped answering.
void informar_sin_puente(VentanaGtk& v);

// ---- eventos_ventana.cpp ---------------------------------------------------------------------
void conectar_eventos(VentanaGtk& v);
// The window's edges resize it by the pointer where nothing else does (no system frame,
// resizable, neither maximized nor full screen): after a change of these, an edge's cursor that
// no longer applies goes.
void ajustar_bordes(VentanaGtk& v);

// ---- peticiones.cpp --------------------------------------------------------------------------
// The window's state as last asked of the window manager, until it has acted.
[[nodiscard]] bool en_estado(const VentanaGtk& v, GdkWindowState bit);
void fijar_minimo(VentanaGtk& v, const std::optional<armazon::TamanoLogico>& minimo);
void fijar_color_ventana(VentanaGtk& v, armazon::ColorRgba c);
void fijar_color_web(VentanaGtk& v, armazon::ColorRgba c);

}  // namespace tirk::gtk

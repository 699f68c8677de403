/*
 * Creates, places, shows and hides the quick access panel. An opening chooses its row, hides the
 * panel instead if the request is a toggle, creates the window if there is none, and records the
 * row and the instant before it tells the page. It then sizes and places the window beside the
 * tray icon or in a corner of the work area, and shows it. Losing the focus hides the panel unless
 * the shared state holds it open. Opening and hiding both end by rebuilding the jump list.
 */
#include <utility>

#include "acceso/acceso.hpp"
#include "acceso/reglas.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/url.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "nucleo/transparencia.hpp"
#include "variante/variante.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk::acceso {

namespace {

constexpr std::string_view kPaginaPanel = "barra.html";
constexpr std::string_view kIdBandeja = "tirk";

// The saved size is returned as stored; colocar_panel brings it into range, so a use that bypasses
// that function has to limit it itself.
armazon::TamanoLogico tamano_pedido(const armazon::App& app) {
    const auto guardado = ajustes_acceso_actuales(app).tamano_panel;
    if (!guardado) return {kAnchoPanel, kAltoPanel};
    return {guardado->first, guardado->second};
}

// False for a window that does not exist, so abrir_panel still logs a refresh that failed for lack
// of one.
bool cargando(const armazon::App& app, std::string_view etiqueta) {
    auto ventana = app.ventana(etiqueta);
    return ventana && ventana->cargando_pagina();
}

// A failed query counts as not visible, which makes abrir_panel go on to open the panel rather
// than hide it.
bool visible(const armazon::Ventana& ventana) {
    auto v = ventana.es_visible();
    return v && *v;
}

// Logs its own failures and returns nothing; the caller just stops, before it has touched the
// state.
std::optional<armazon::Ventana> crear_panel(const armazon::App& app) {
    auto base = analizar_url(variante::actual().origen_web);
    if (!base) {
        log::warn(kObjetivo, "acceso rápido: no se pudo crear el panel: {}", base.error());
        return std::nullopt;
    }
    // Relative resolution replaces whatever follows the last slash of the base path: "/app/" gives
    // "/app/barra.html", but "/app" gives "/barra.html".
    boost::urls::url direccion;
    if (auto r = boost::urls::resolve(*base, boost::urls::url_view(kPaginaPanel), direccion); !r) {
        log::warn(kObjetivo, "acceso rápido: no se pudo crear el panel: {}", r.error().message());
        return std::nullopt;
    }
    const auto tamano = tamano_pedido(app);
    // Made hidden and without focus, because its place is not known yet: mostrar shows it once
    // size and position are set.
    auto ventana = armazon::ConstructorVentana(app, std::string(etiqueta::kPanel),
                                               armazon::DireccionExterna{direccion.buffer()})
                       .titulo(std::string(kMarca))
                       .tamano_interior(tamano.ancho, tamano.alto)
                       .redimensionable(true)
                       .visible(false)
                       .transparente(true)
                       .decoraciones(false)
                       .siempre_encima(true)
                       .enfocada(false)
                       .saltar_barra_tareas(true)
                       .menu_app(false)
                       // A followed link or a redirect must not leave another site in a window
                       // that has the panel's commands.
                       .al_navegar(recuperar::filtro_de_ventana(app, *base))
                       .construir();
    if (!ventana) {
        log::warn(kObjetivo, "acceso rápido: no se pudo crear el panel: {}", ventana.error());
        return std::nullopt;
    }
    // The blurred backdrop only where the user keeps the system's transparency on; a shell that
    // has none shows the panel on the page's own solid background.
    const auto fondo = leer_transparencia_sistema(app) ? ventana->pedir_fondo_difuminado()
                                                       : ventana->quitar_efectos();
    // Not fatal: the window is kept and goes on without the effect.
    if (!fondo) {
        log::warn(kObjetivoVentanas,
                  "acceso rápido: sin fondo difuminado en el panel ({}); va sólido", fondo.error());
    }
    // The callback holds the app weakly, so that a window's handler does not keep the app alive;
    // an event that arrives after the app is gone is ignored.
    ventana->al_evento(
        [debil = app.debil()](armazon::Ventana&, const armazon::EventoVentana& evento) {
            if (auto viva = debil.fuerte()) manejar_evento_ventana_panel(*viva, evento);
        });
    return std::move(*ventana);
}

// The monitor that holds the tray icon, where the panel goes beside it; without an icon, the one
// the panel is on, or the primary one.
std::optional<armazon::Monitor> monitor_del_panel(
    const armazon::App& app, const armazon::Ventana& ventana,
    const std::optional<armazon::RectanguloLogico>& icono) {
    // Each query can fail or succeed without finding a monitor. Both cases fall through to the
    // next choice.
    if (const auto centro = centro_del_icono(icono)) {
        if (auto del_icono = app.monitor_en(*centro); del_icono && *del_icono) return **del_icono;
    }
    if (auto actual = ventana.monitor_actual(); actual && *actual) return **actual;
    if (auto principal = app.monitor_principal(); principal && *principal) return **principal;
    return std::nullopt;
}

std::optional<armazon::RectanguloLogico> rectangulo_bandeja(const armazon::App& app) {
    auto bandeja = app.bandeja_por_id(kIdBandeja);
    if (!bandeja) return std::nullopt;
    auto r = bandeja->rectangulo();
    if (!r) return std::nullopt;
    return *r;
}

// Stops at the first failure. Size and position come before mostrar so that the window does not
// appear in its old place and then jump. The focus comes last, and its loss is what later hides
// the panel.
armazon::Hecho mostrar(armazon::Ventana& ventana, const Colocacion& c) {
    if (auto r = ventana.fijar_tamano_interior({c.ancho, c.alto}); !r) return r;
    if (auto r = ventana.fijar_posicion_logica({c.x, c.y}); !r) return r;
    if (auto r = ventana.mostrar(); !r) return r;
    return ventana.enfocar();
}

// Replaces the value under its lock; when the lock cannot be had, the old value stays and nothing
// is reported.
template <class T>
void escribir(Bloqueo<T>& campo, T valor) {
    if (auto g = campo.bloquear()) **g = std::move(valor);
}

}  // namespace

// Returns a copy, so the caller holds no lock; if the lock cannot be had, the settings are
// default-constructed ones.
AjustesAccesoGuardados ajustes_acceso_actuales(const armazon::App& app) {
    auto g = app.estado<EstadoAjustes>().ajustes.bloquear();
    if (!g) return {};
    return (*g)->acceso_rapido;
}

armazon::Hecho emitir_al_panel(const armazon::App& app, std::string_view evento) {
    return app.emitir_a(etiqueta::kPanel, evento, nullptr);
}

armazon::Hecho emitir_a_ventana(const armazon::App& app, std::string_view etiqueta,
                                std::string_view evento, json::Valor carga) {
    return app.emitir_a(etiqueta, evento, std::move(carga));
}

// Has to run on the main thread: liberar_panel_en_principal relies on no opening coming between
// its visibility check and the destruction. Without an id the default row is chosen, and with no
// rows at all the panel opens with no row.
void abrir_panel(const armazon::App& app, std::optional<std::string> id, MotivoApertura motivo,
                 std::optional<json::Valor> archivos) {
    auto& estado = app.estado<EstadoAcceso>();
    // Noted before destino is filled in, because afterwards a row the caller named and a default
    // one look the same, and es_alternancia needs the difference.
    const bool hay_id = id.has_value();
    std::optional<std::string> destino = std::move(id);
    if (!hay_id) {
        if (auto g = estado.modelo.bloquear()) destino = fila_por_defecto((*g)->items);
    }
    std::optional<std::string> previo;
    if (auto g = estado.abierto.bloquear()) previo = **g;

    auto ventana = app.ventana(etiqueta::kPanel);
    // Decided before any state is written, so a toggle leaves the pending files and the opening
    // instant as they were. A hidden panel is opened even for the row it last showed.
    if (ventana && visible(*ventana) &&
        es_alternancia(motivo, hay_id, archivos.has_value(), destino, previo)) {
        ocultar_panel(app);
        return;
    }
    if (!ventana) {
        ventana = crear_panel(app);
        if (!ventana) return;
    }

    escribir(estado.abierto, destino);
    // Restarts the idle time. A release pass that read the earlier instant finds it changed and
    // leaves the panel alone.
    escribir(estado.abierto_en, std::optional<Instante>(reloj().monotono()));
    // An opening without files does not clear files still pending from an earlier one.
    if (archivos) escribir(estado.archivos_pendientes, std::move(archivos));

    // A panel just made, or still loading, has no listener yet: its page reads what to open
    // with its state (tirk_acceso_lista's "abierto", written above) once it has loaded.
    if (auto r = emitir_a_ventana(app, etiqueta::kPanel, evento::kAccesoAbrir,
                                  carga::acceso_abrir(destino));
        !r && !ventana->cargando_pagina()) {
        log::warn(kObjetivo, "acceso rápido: el panel no recibió qué abrir: {}", r.error());
    }
    const auto pedido = tamano_pedido(app);
    log::info(kObjetivo, "acceso rápido: se abre el panel ({})", etiqueta_motivo(motivo));

    const auto icono = rectangulo_bandeja(app);
    // With no monitor found the window is not shown, but the refresh and the jump list still
    // follow.
    if (auto monitor = monitor_del_panel(app, *ventana, icono)) {
        const auto c = colocar_panel(*monitor, icono, pedido);
        estado.pista_bandeja.exchange(c.pista_bandeja);
        if (auto r = mostrar(*ventana, c); !r)
            log::warn(kObjetivo, "acceso rápido: no se pudo mostrar el panel: {}", r.error());
    }
    // The main window's page reads the rows itself when it has loaded.
    if (auto r = emitir_a_ventana(app, etiqueta::kPrincipal, evento::kAccesoRefrescar, nullptr);
        !r && !cargando(app, etiqueta::kPrincipal)) {
        log::warn(kObjetivo, "acceso rápido: la ventana no refrescó: {}", r.error());
    }
    rehacer_lista_saltos(app);
}

// The row id is the two parts joined by a colon: "a" and "b" give "a:b". The task takes its own
// copy of the app and owns the id, since it may run after this function has returned.
void abrir_panel_por_enlace(const armazon::App& app, std::string org, std::string canal) {
    std::string id = std::move(org) + ":" + std::move(canal);
    auto r = app.en_hilo_principal([app, id = std::move(id)]() mutable {
        abrir_panel(app, std::move(id), MotivoApertura::atajo_o_enlace);
    });
    if (!r) log::warn(kObjetivo, "acceso rápido: no se pudo abrir el panel: {}", r.error());
}

// Also answers false while the app has no EstadoAcceso, where estado() would have nothing to
// return.
bool acceso_rapido_activo(const armazon::App& app) {
    const auto* estado = app.intentar_estado<EstadoAcceso>();
    return estado != nullptr && estado->activo.load();
}

void al_pulsar_atajo(armazon::App& app, const armazon::Atajo& /*atajo*/,
                     armazon::EstadoAtajo estado) {
    // One use of the shortcut reports a press and a release; acting on both would open the panel
    // and toggle it closed again.
    if (estado != armazon::EstadoAtajo::Pulsado) return;
    if (app.estado<EstadoAcceso>().activo.load()) {
        abrir_panel(app, std::nullopt, MotivoApertura::atajo_o_enlace);
    } else {
        traer_ventana_al_frente(app);
    }
}

// Each step runs even if an earlier one failed or the window is gone, so the state ends up
// describing a closed panel in any case.
void ocultar_panel(const armazon::App& app) {
    auto& estado = app.estado<EstadoAcceso>();
    // A hold belongs to one opening; left set, it would stop the next one from hiding when the
    // focus goes.
    estado.retener.exchange(false);
    if (auto ventana = app.ventana(etiqueta::kPanel)) {
        if (auto r = ventana->ocultar(); !r)
            log::warn(kObjetivo, "acceso rápido: no se pudo ocultar el panel: {}", r.error());
    }
    if (auto r = emitir_al_panel(app, evento::kAccesoOculto); !r)
        log::warn(kObjetivo, "{}: {}", aviso_evento::kAccesoOculto, r.error());
    escribir(estado.abierto, std::optional<std::string>());
    rehacer_lista_saltos(app);
}

// Reacts to the loss of focus and ignores every other window event, including gaining the focus.
void manejar_evento_ventana_panel(const armazon::App& app, const armazon::EventoVentana& evento) {
    const auto* foco = std::get_if<armazon::evento_ventana::Foco>(&evento);
    if (foco == nullptr || foco->enfocada) return;
    if (app.estado<EstadoAcceso>().retener.load()) return;
    ocultar_panel(app);
}

}  // namespace tirk::acceso

/*
 * Destroys the hidden panel window once enough minutes have passed since it was last opened. A
 * loop wakes at a fixed period and compares the monotonic clock with the instant that abrir_panel
 * stored. A pass that finds the time exceeded hands the decision to a main-thread task, which
 * judges again before it destroys anything.
 */
#include "acceso/acceso.hpp"
#include "acceso/reglas.hpp"
#include "comun/entorno.hpp"
#include "comun/log.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk::acceso {

// Visibility and destruction in one main-thread task, so that no opening can come between
// them; the instant is emptied only while it is still the one the pass judged.
bool liberar_panel_en_principal(const armazon::App& app, Instante leido, armazon::Hecho& destruir) {
    auto& estado = app.estado<EstadoAcceso>();
    auto ventana = app.ventana(etiqueta::kPanel);
    if (ventana) {
        auto visible = ventana->es_visible();
        if (visible && *visible) return false;
    }
    if (auto g = estado.abierto_en.bloquear()) {
        // An instant already emptied differs from leido as well, so this also stops the release.
        if (**g != leido) return false;
        g->valor().reset();
    }
    if (ventana) destruir = ventana->destruir();
    return true;
}

std::uint64_t minutos_liberar_panel() {
    // Read and logged once per process; a later change to the variable has no effect.
    static const std::uint64_t minutos = [] {
        const auto n =
            leer_minutos_liberar(plataforma::entorno_del_proceso()("TIRK_PANEL_LIBERAR_MIN"));
        if (n != kMinutosLiberarPorDefecto)
            log::info(kObjetivo,
                      "acceso rápido: el panel se libera tras {} min sin uso "
                      "(TIRK_PANEL_LIBERAR_MIN)",
                      n);
        return n;
    }();
    return minutos;
}

void pasada_liberar_panel(const armazon::App& app, std::uint64_t minutos) {
    auto& estado = app.estado<EstadoAcceso>();
    std::optional<Instante> abierto_en;
    // The lock ends with this if/else. The main-thread task locks the same field while this thread
    // waits for it, so holding it longer would deadlock.
    if (auto g = estado.abierto_en.bloquear()) {
        abierto_en = **g;
    } else {
        return;
    }
    if (!abierto_en) return;
    const auto ahora = reloj().monotono();
    const auto pasado = ahora > *abierto_en ? ahora - *abierto_en : Instante::duration::zero();
    // Reaching the limit is not enough: with 10 minutes, a panel opened exactly 10 minutes ago
    // stays until a later pass.
    if (pasado <= std::chrono::minutes(minutos)) return;

    armazon::Hecho destruir;
    auto r = app.en_hilo_principal_y_esperar(
        [&] { return liberar_panel_en_principal(app, *abierto_en, destruir); });
    if (!r || !*r) return;
    if (!destruir)
        log::warn(kObjetivo, "acceso rápido: no se pudo liberar el panel: {}", destruir.error());
    log::info(kObjetivo, "acceso rápido: panel liberado tras {} min sin uso", minutos);
}

void liberar_panel_inactivo(const armazon::AppDebil& app) {
    for (;;) {
        reloj().dormir(kPeriodoLiberar);
        // Strong only during the pass, so that the sleeping thread does not keep the app alive.
        auto fuerte = app.fuerte();
        if (!fuerte) return;
        pasada_liberar_panel(*fuerte, minutos_liberar_panel());
    }
}

}  // namespace tirk::acceso

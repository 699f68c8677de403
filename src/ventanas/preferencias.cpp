/*
 * Moves preferences between the main window and the shared settings, in both directions. When
 * saving, the window is measured first, the settings are changed and copied under their lock, and
 * the file is written from the copy. Callers get no error.
 */
#include "ventanas/preferencias.hpp"

#include <cmath>

#include "comun/log.hpp"
#include "contrato/etiquetas.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

namespace {

// A failed query counts as a no.
bool si_o_no(const armazon::Res<bool>& respuesta) { return respuesta && *respuesta; }

}  // namespace

void aplicar_preferencias_ventana(const armazon::App& app) {
    auto principal = app.ventana(etiqueta::kPrincipal);
    if (!principal) return;
    if (auto r = principal->ocultar_menu(); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo ocultar la barra de menú: {}", r.error());
    }
    double zoom = 1.0;
    // The lock ends with this statement, before the window is asked for anything. If it cannot be
    // had, zoom stays 1.0 and nothing is applied.
    if (auto ajustes = app.estado<EstadoAjustes>().ajustes.bloquear()) zoom = (*ajustes)->zoom;
    // NaN would pass both range comparisons, hence the test for a finite value.
    if (!std::isfinite(zoom) || zoom == 1.0 || zoom < 0.5 || zoom > 2.0) return;
    if (auto r = principal->fijar_zoom(zoom); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo aplicar el zoom guardado: {}", r.error());
    }
}

std::optional<GeometriaGuardada> geometria_a_guardar(
    armazon::TamanoFisico interior, std::optional<armazon::PosicionFisica> posicion,
    double escala) {
    if (!std::isfinite(escala) || escala <= 0) return std::nullopt;
    GeometriaGuardada g;
    // 2560 by 1600 at scale 2 is saved as 1280 by 800.
    g.ventana = {std::round(interior.ancho / escala), std::round(interior.alto / escala)};
    if (posicion) g.lugar = Par{std::round(posicion->x / escala), std::round(posicion->y / escala)};
    return g;
}

void guardar_tamano_ventana(const armazon::App& app) {
    auto principal = app.ventana(etiqueta::kPrincipal);
    if (!principal) return;
    auto interior = principal->tamano_interior();
    auto escala = principal->factor_escala();
    if (!interior || !escala) return;
    if (si_o_no(principal->esta_maximizada())) return;
    if (si_o_no(principal->esta_en_pantalla_completa())) return;
    // A minimized window reports a size and place that are not the ones it opens at again.
    if (si_o_no(principal->esta_minimizada())) return;
    std::optional<armazon::PosicionFisica> posicion;
    if (auto p = principal->posicion_exterior()) posicion = *p;
    auto geometria = geometria_a_guardar(*interior, posicion, *escala);
    if (!geometria) return;

    Ajustes copia;
    {
        // The block ends the lock before the file is written.
        auto ajustes = app.estado<EstadoAjustes>().ajustes.bloquear();
        if (!ajustes) return;
        (*ajustes)->ventana = geometria->ventana;
        // An unknown position keeps the place saved before, while the size is still updated.
        if (geometria->lugar) (*ajustes)->lugar = geometria->lugar;
        marcar_cambio(**ajustes);
        copia = **ajustes;
    }
    if (auto r = guardar_ajustes(app, copia); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo guardar el tamaño de la ventana: {}", r.error());
    }
}

}  // namespace tirk

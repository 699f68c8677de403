#include "nucleo/vigilia.hpp"

#include <utility>

#include "comun/log.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk {

namespace {

void aplicar(Hecho3 hecho, bool& campo) {
    if (hecho != Hecho3::mantener) campo = hecho == Hecho3::si;
}

// Takes the activity out of the slot and releases it, logging only when one was held.
void soltar_retenida(DatosVigilia& datos) {
    auto actividad = std::exchange(datos.actividad, std::nullopt);
    if (!actividad) return;
    if (actividad->soltar) actividad->soltar();
    log::info(kObjetivoVigilia, "vigilia: actividad soltada");
}

}  // namespace

void fijar_actividad(Vigilia& vigilia, Hecho3 sesion, Hecho3 ventana_oculta) {
    auto datos = vigilia.datos.bloquear();
    if (!datos) {
        log::warn(kObjetivoVigilia, "vigilia: estado envenenado; no se cambia la actividad");
        return;
    }
    aplicar(sesion, (*datos)->sesion_activa);
    aplicar(ventana_oculta, (*datos)->ventana_oculta);
    soltar_retenida(**datos);
}

Hecho3 estado_ventana_principal(const armazon::App& app) {
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return Hecho3::mantener;
    // Both questions are asked whatever the first answer, as the shell answers them in turn.
    const auto visible = ventana->es_visible();
    const auto minimizada = ventana->esta_minimizada();
    if (!visible || !minimizada) return Hecho3::mantener;
    return (!*visible || *minimizada) ? Hecho3::si : Hecho3::no;
}

void soltar_actividad_al_salir(Vigilia& vigilia) {
    auto datos = vigilia.datos.bloquear();
    if (!datos) return;
    (*datos)->sesion_activa = false;
    soltar_retenida(**datos);
}

}  // namespace tirk

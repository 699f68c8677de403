#include "ventanas/ayudas_ventana.hpp"

#include <chrono>

#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/eventos.hpp"
#include "nucleo/vigilia.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr auto kEsperaVidrio = std::chrono::milliseconds(300);

}  // namespace

void traer_ventana_al_frente(const armazon::App& app) {
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) {
        log::warn(kObjetivo, "sin ventana que mostrar");
        return;
    }
    // Each request only when the one before was delivered: focus acts only on a window that is
    // shown and not minimized.
    armazon::Hecho hecho = ventana->desminimizar();
    if (hecho) hecho = ventana->mostrar();
    if (hecho) hecho = ventana->enfocar();
    if (!hecho) log::warn(kObjetivo, "no se pudo traer la ventana al frente: {}", hecho.error());
    vidrio_al_mostrar(app);
    if (auto* vigilia = app.intentar_estado<Vigilia>()) {
        fijar_actividad(*vigilia, Hecho3::mantener, Hecho3::no);
    }
}

void navegar_en_principal(const armazon::App& app, const std::string& ruta) {
    traer_ventana_al_frente(app);
    if (auto r = app.emitir_a(etiqueta::kPrincipal, evento::kNavegar, carga::navegar(ruta)); !r) {
        log::warn(kObjetivo, "{}: {}", aviso_evento::navegar(ruta), r.error());
    }
}

void vidrio_al_mostrar(const armazon::App& app) {
    if (auto ventana = app.ventana(etiqueta::kPrincipal)) aplicar_vidrio(app, *ventana, "mostrar");
    // Not awaited: several may overlap when the window is shown again and again, and each only
    // applies the glass once more.
    auto hilo = lanzar_hilo("tirk-vidrio", [app] { vidrio_tras_mostrar(app); });
    if (hilo) hilo->soltar();
}

void vidrio_tras_mostrar(const armazon::App& app) {
    reloj().dormir(kEsperaVidrio);
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return;
    auto visible = ventana->es_visible();
    if (visible && *visible) aplicar_vidrio(app, *ventana, "mostrar+300ms");
}

bool principal_en_pagina_local(const armazon::App& app) {
    return armazon::muestra_pagina_local(app, etiqueta::kPrincipal);
}

}  // namespace tirk

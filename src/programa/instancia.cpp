/*
 * Reacts in the running instance to a second launch. A link is tried first, whatever else the
 * launch means; then a toast launch stops there, while another launch raises the main window and
 * may ping its page. The ping goes through the recovery state shared with the watch, under its
 * lock.
 */
#include "programa/instancia.hpp"

#include <algorithm>

#include "comun/log.hpp"
#include "comun/url.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "plataforma/armazon/ajustes_enlaces.hpp"
#include "plataforma/armazon/app.hpp"
#include "programa/modo_arranque.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";
constexpr std::size_t kLargoBanderaAviso = 15;

// Takes exactly a program path and one link. The scheme must be a configured one, and an argument
// that fails a check is dropped without a log line.
void entregar_enlace(const armazon::App& app, const std::vector<std::string>& argumentos) {
    auto enlaces = app.complemento<armazon::EnlacesProfundos>();
    if (argumentos.size() != 2 || !enlaces) return;
    const auto esquemas = esquemas_de_enlace(app);
    if (esquemas.empty()) return;
    auto url = analizar_url(argumentos[1]);
    if (!url || std::ranges::find(esquemas, std::string(url->scheme())) == esquemas.end()) return;
    enlaces->abrir({escribir_como_navegador(*url, argumentos[1])});
}

bool lanzada_por_aviso(const std::vector<std::string>& argumentos) {
    for (std::size_t i = 1; i < argumentos.size(); ++i) {
        if (argumentos[i].size() == kLargoBanderaAviso &&
            es_bandera_toastactivated(argumentos[i])) {
            return true;
        }
    }
    return false;
}

// A local page is not asked, nor is anything sent when the recovery state is absent or its lock
// fails.
void preguntar_si_vive(const armazon::App& app) {
    if (principal_en_pagina_local(app)) return;
    auto* estado = app.intentar_estado<recuperar::Estado>();
    if (estado == nullptr) return;
    const std::uint64_t ahora = estado->ahora_ms();
    bool preguntar = false;
    {
        // The pending ping is stored under the lock before the question goes out, and the inner
        // block releases the lock before the call to the page.
        auto vigia = estado->vigia.bloquear();
        if (!vigia) return;
        // A page that never sent a heartbeat cannot answer one: asking would only count it as
        // hung.
        preguntar = (*vigia)->latido_visto;
        if (preguntar) (*vigia)->ping = recuperar::PingPendiente{ahora, kPlazoPingInstanciaMs};
    }
    if (preguntar) {
        recuperar::preguntar_a_la_web(app);
    }
}

}  // namespace

std::vector<std::string> esquemas_de_enlace(const armazon::App& app) {
    return armazon::esquemas_configurados(app.configuracion().complementos);
}

void manejar_instancia_unica(const armazon::App& app, const std::vector<std::string>& argumentos,
                             const std::string& /*carpeta*/) {
    entregar_enlace(app, argumentos);
    // This test must come before the window is raised, or a toast click would steal the focus.
    if (lanzada_por_aviso(argumentos)) {
        log::info(kObjetivo, "instancia única: la lanzó un aviso; sin mostrar la ventana");
        return;
    }
    traer_ventana_al_frente(app);
    preguntar_si_vive(app);
}

}  // namespace tirk

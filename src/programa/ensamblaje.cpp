/*
 * Joins the subsystems at setup: installs the navigation, new-window and page-load handlers, then
 * has the subsystems register their page commands one after another. The drop and menu subsystems
 * also receive a struct of callbacks, through which they reach the panel. Those callbacks capture
 * nothing and look the panel's state up when called, so it need not exist yet at registration. The
 * first error ends the sequence and goes back to the caller, and a last check for commands without
 * a body relies on all the registrations before it having run.
 */
#include "programa/ensamblaje.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "acceso/acceso.hpp"
#include "avisos/activador.hpp"
#include "avisos/avisos_sistema.hpp"
#include "avisos/comandos.hpp"
#include "bandeja/actualizador.hpp"
#include "bandeja/al_iniciar.hpp"
#include "bandeja/bandeja.hpp"
#include "bandeja/salida_audio_app.hpp"
#include "bandeja/sesion_activa.hpp"
#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "descargas/descargas.hpp"
#include "fallos/fallos.hpp"
#include "menus/comandos_menus.hpp"
#include "menus/menu.hpp"
#include "nucleo/vigilia.hpp"
#include "programa/cola_acciones.hpp"
#include "programa/comandos_programa.hpp"
#include "programa/modo_arranque.hpp"
#include "programa/navegacion.hpp"
#include "programa/preparar.hpp"
#include "soltar/soltar.hpp"
#include "ventanas/carga.hpp"
#include "ventanas/ganchos.hpp"
#include "ventanas/llamada.hpp"
#include "ventanas/preferencias.hpp"
#include "ventanas/principal.hpp"
#include "ventanas/recuperar.hpp"
#include "ventanas/sala.hpp"
#include "ventanas/ventana_sistema.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk {

namespace {

// The note delivery looks the destination up among the panel's stored rows, then opens the
// panel on it with the batch's files.
soltar::ServiciosSoltar servicios_soltar() {
    soltar::ServiciosSoltar s;
    // Answers false when the panel's state is absent or its lock cannot be taken, so an unknown
    // destination and an unreadable panel look the same to the caller. The lock is held while the
    // rows are scanned.
    s.destino_en_panel = [](const armazon::App& app, std::string_view id) {
        auto* panel = app.intentar_estado<acceso::EstadoAcceso>();
        if (panel == nullptr) return false;
        auto modelo = panel->modelo.bloquear();
        return modelo && std::ranges::any_of((*modelo)->items,
                                             [id](const acceso::Item& f) { return f.id == id; });
    };
    s.abrir_panel_con_archivos = [](const armazon::App& app, const std::string& id,
                                    std::vector<std::string> rutas,
                                    std::optional<std::string> nota) {
        acceso::abrir_panel_con_archivos(app, id, rutas, std::move(nota));
    };
    return s;
}

// The viewer holds the panel open and tells it of its close; the native bar writes dropped
// files as the panel does.
ServiciosMenus servicios_menus() {
    ServiciosMenus s;
    // Without a panel state there is nothing to hold open, and the request is dropped silently.
    s.retener_panel = [](const armazon::App& app, bool retener) {
        if (auto* panel = app.intentar_estado<acceso::EstadoAcceso>())
            panel->retener.store(retener);
    };
    s.emitir_al_panel = acceso::emitir_al_panel;
    s.archivo_soltado_json = [](const ArchivoSoltado& a) {
        return acceso::archivo_soltado_json(a.nombre, a.tamano, a.tipo);
    };
    // The menus and the panel have separate types for a rejected file, so the list is copied field
    // by field, in order, before the panel's own writer turns it into JSON.
    s.rechazados_json = [](const std::vector<ArchivoRechazado>& lista) {
        std::vector<acceso::Rechazado> r;
        for (const auto& a : lista) r.push_back({a.nombre, a.motivo});
        return acceso::rechazados_json(r);
    };
    return s;
}

}  // namespace

// An error leaves whatever was registered before it in place; nothing is undone here, so the
// caller has to treat a failure as final.
armazon::Hecho registrar_servicios(const armazon::App& app) {
    registrar_ganchos_programa(
        app, GanchosPrograma{manejar_navegacion, manejar_ventana_nueva, manejar_carga_pagina});

    using Registrar = armazon::Hecho (*)(const armazon::App&);
    // Naming the pointer type on the entries gives the braced list one element type. The calls run
    // in list order, and a new subsystem whose registrar takes just the app is added here.
    for (const Registrar registrar :
         {Registrar{registrar_comandos_carga}, Registrar{registrar_comandos_vidrio},
          Registrar{sala::registrar_comandos_sala}, Registrar{llamada::registrar_comandos_llamada},
          Registrar{ventana_sistema::registrar_comandos_ventana_sistema},
          Registrar{recuperar::registrar_comando_recargar}, Registrar{registrar_comandos_avisos},
          Registrar{acceso::registrar_comando_ajustes},
          Registrar{acceso::registrar_comandos_acceso}, Registrar{registrar_comando_sesion_activa},
          Registrar{registrar_comando_salida_audio}, Registrar{registrar_comandos_descargas},
          Registrar{registrar_comandos_al_iniciar}, Registrar{registrar_comandos_bandeja}}) {
        if (auto r = registrar(app); !r) return r;
    }
    if (auto r = soltar::registrar_comandos_soltar(app, servicios_soltar()); !r) return r;
    if (auto r = registrar_comandos_menus(app, servicios_menus()); !r) return r;
    if (auto r = registrar_comandos_propios(app); !r) return r;
    if (auto r = registrar_comandos_programa(app); !r) return r;
    // A command the page may be granted answers with a body or the program does not start: a
    // subsystem left out of the list above is found here, not by a page told "no_disponible".
    if (const auto faltan = comandos_sin_cuerpo(app); !faltan.empty()) {
        // The missing names are joined into one message, so with "a" and "b" missing the error
        // reads "comandos sin cuerpo: a, b".
        return std::unexpected(fmt::format("comandos sin cuerpo: {}", fmt::join(faltan, ", ")));
    }
    return {};
}

}  // namespace tirk

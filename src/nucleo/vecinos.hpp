#pragma once

// What the start-up core calls in the other subsystems, as one table of operations. The program
// fills it with the real operations and registers it with the application before the event loop
// starts; tests fill it with recorders. An operation left empty is skipped where it is called, so a
// test or a subsystem that uses the core's helpers without the whole program still works.

#include <boost/url/url.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/log.hpp"
#include "fallos/fallos.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

struct Vecinos {
    static constexpr std::string_view kNombreEstado = "tirk_lib::Vecinos";

    // ---- Setup sequence, in the order it calls them ---------------------------------------------
    // The log plug-in, as the back end makes it.
    std::function<std::shared_ptr<armazon::ComplementoRegistro>(armazon::AjustesRegistro)>
        complemento_registro;
    // The log outputs the plug-in was configured with: standard output and the log file.
    std::function<armazon::Res<std::unique_ptr<log::Registrador>>(const armazon::App&,
                                                                  const armazon::AjustesRegistro&)>
        abrir_registro;
    // Starts the thread "tirk-fallos" (it logs when it cannot).
    std::function<void(ContextoFallos)> lanzar_revision_fallos;
    // Starts the thread "tirk-acciones-aviso" (it logs when it cannot).
    std::function<void(const armazon::App&)> lanzar_vigia_acciones;
    // Whether this process was started from a toast.
    std::function<bool()> lanzado_por_aviso;
    // Registers what the subsystems take from each other and gives the page commands their
    // bodies, before any window can call them.
    std::function<armazon::Hecho(const armazon::App&)> registrar_servicios;
    std::function<armazon::Hecho(const armazon::App&, const boost::urls::url& web,
                                 const std::optional<std::string>& ruta, bool visible, bool foco)>
        crear_ventana_principal;
    std::function<armazon::Res<armazon::Menu>(const armazon::App&, std::uint8_t idioma, bool admin,
                                              bool acerca)>
        construir_menu_nativo;
    std::function<void(armazon::App&, const armazon::EventoMenu&)> manejar_evento_menu;
    std::function<void(const armazon::App&)> aplicar_preferencias_ventana;
    // Chooses the start-at-login back end and registers its shared state.
    std::function<void(const armazon::App&, std::uint8_t idioma)> preparar_al_iniciar;
    std::function<armazon::Hecho(armazon::App&, std::uint8_t idioma)> crear_bandeja;
    std::function<void(armazon::App&)> iniciar_acceso_rapido;
    std::function<void(armazon::App&)> iniciar_soltar;
    std::function<void(const armazon::App&)> tarea_recuperar;
    std::function<void(const armazon::App&, std::uint8_t idioma)> tarea_actualizador;
    std::function<void(std::string_view identificador, const armazon::App&)> preparar_avisos;
    std::function<void(std::string_view identificador, std::string_view aumid, bool empaquetada)>
        registrar_activador;

    // ---- Handlers
    // ---------------------------------------------------------------------------------
    std::function<void(const armazon::App&, armazon::Ventana&, std::string_view razon)>
        aplicar_vidrio;
    std::function<void(const armazon::App&)> guardar_tamano_ventana;
    // Whether the quick-access panel is switched on.
    std::function<bool(const armazon::App&)> acceso_rapido_activo;
    // Body of the thread a valid quick-access link starts.
    std::function<void(const armazon::App&, std::string org, std::string canal)>
        abrir_panel_por_enlace;
    // Sends the main window's page "tirk:ping".
    std::function<void(const armazon::App&)> preguntar_a_la_web;
    std::function<void(armazon::App&, const armazon::Atajo&, armazon::EstadoAtajo)> al_pulsar_atajo;
};

// The table registered with the application, or an empty one (every operation skipped).
[[nodiscard]] const Vecinos& vecinos(const armazon::App& app);

// Registers the table; a table already registered stays (false).
bool poner_vecinos(const armazon::App& app, Vecinos tabla);

}  // namespace tirk

#pragma once

// The page commands of the viewer, the drag-out, the message menu and the native bar.

#include <functional>
#include <string_view>
#include <vector>

#include "comun/json.hpp"
#include "menus/barra_estado.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

// What these commands take from the quick-access panel, which comes above them: the program's
// assembly fills it. Every member is required; registration refuses a record that lacks one,
// so that no command runs with a part of the panel silently missing.
struct ServiciosMenus {
    // Sets or clears the panel's keep-open flag.
    std::function<void(const armazon::App&, bool)> retener_panel;
    // An event with a null payload to the panel.
    std::function<armazon::Hecho(const armazon::App&, std::string_view evento)> emitir_al_panel;
    // The JSON forms of a dropped and of a refused file, shared with the panel's drops.
    std::function<json::Valor(const ArchivoSoltado&)> archivo_soltado_json;
    std::function<json::Valor(const std::vector<ArchivoRechazado>&)> rechazados_json;
};

// None when every member is there; otherwise the error that refuses the registration.
[[nodiscard]] armazon::Hecho comprobar_servicios_menus(const ServiciosMenus& servicios);

// The two viewer commands and the two drag-out commands.
armazon::Hecho registrar_comandos_visor(const armazon::App& app, ServiciosMenus servicios);
// The message menu and its four actions.
armazon::Hecho registrar_comandos_e2(const armazon::App& app);
// The six native-bar commands.
armazon::Hecho registrar_comandos_barra(const armazon::App& app, ServiciosMenus servicios);

// All fifteen.
armazon::Hecho registrar_comandos_menus(const armazon::App& app, const ServiciosMenus& servicios);

}  // namespace tirk

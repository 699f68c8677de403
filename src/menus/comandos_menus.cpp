/*
 * Refuses a services record with an empty callback, and registers the viewer, message-menu and bar
 * commands in that order. The first failing group ends the registration, and the groups before it
 * are not undone here.
 */
#include "menus/comandos_menus.hpp"

#include <string>

namespace tirk {

armazon::Hecho comprobar_servicios_menus(const ServiciosMenus& servicios) {
    if (!servicios.retener_panel || !servicios.emitir_al_panel || !servicios.archivo_soltado_json ||
        !servicios.rechazados_json) {
        return std::unexpected(std::string("servicios de los menús incompletos"));
    }
    return {};
}

armazon::Hecho registrar_comandos_menus(const armazon::App& app, const ServiciosMenus& servicios) {
    if (auto r = registrar_comandos_visor(app, servicios); !r) return r;
    if (auto r = registrar_comandos_e2(app); !r) return r;
    return registrar_comandos_barra(app, servicios);
}

}  // namespace tirk

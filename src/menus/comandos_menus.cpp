#include "menus/comandos_menus.hpp"

namespace tirk {

armazon::Hecho registrar_comandos_menus(const armazon::App& app, const ServiciosMenus& servicios) {
    if (auto r = registrar_comandos_visor(app, servicios); !r) return r;
    if (auto r = registrar_comandos_e2(app); !r) return r;
    return registrar_comandos_barra(app, servicios);
}

}  // namespace tirk

// "tirk_abrir_fuera", "tirk_acceso_abrir_en_tirk" and "tirk_menu_admin": external links, a
// conversation opened in the main window, and the admin entries of the native menu.

#include <fmt/core.h>

#include "avisos/rutas.hpp"
#include "comandos/propios.hpp"
#include "comandos/validadores.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/menu_admin.hpp"

namespace tirk {

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";

}  // namespace

void comando_abrir_fuera(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto url = argumento(respuesta, inv.texto("url"));
    if (!url) return;
    // Only a checked web address reaches the system's handler: never a file, a script or a
    // custom scheme that another program would run.
    auto direccion = validar_direccion_web(*url);
    if (!direccion) {
        respuesta.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    // The path and query go on as the page wrote them: the parsed form escapes what a browser
    // leaves as it is.
    auto abridor = inv.app().complemento<armazon::Abridor>();
    auto abierto = abridor ? abridor->abrir_direccion(escribir_como_navegador(*direccion, *url))
                           : armazon::Hecho(std::unexpect, "no opener plug-in");
    if (!abierto) {
        log::warn(kObjetivo, "no se pudo abrir fuera: {}", abierto.error());
        respuesta.rechazar(std::string(error_pagina::kNoSeAbrio));
        return;
    }
    respuesta.resolver(nullptr);
}

void comando_abrir_en_tirk(armazon::Invocacion inv, const ServiciosComandos& servicios) {
    auto& respuesta = inv.respondedor();
    auto org = argumento(respuesta, inv.texto("org"));
    if (!org) return;
    auto canal = argumento(respuesta, inv.texto("canal"));
    if (!canal) return;
    auto ruta = formar_ruta_canal(*org, *canal);
    if (!ruta) {
        respuesta.rechazar(std::string(error_pagina::kFormaInvalida));
        return;
    }
    const auto app = inv.app();
    if (servicios.ocultar_panel) servicios.ocultar_panel(app);
    servicios.navegar_en_principal(app, *ruta);
    respuesta.resolver(nullptr);
}

void comando_menu_admin(armazon::Invocacion inv, const ServiciosComandos& servicios) {
    auto& respuesta = inv.respondedor();
    auto ventana = argumento(respuesta, inv.ventana());
    if (!ventana) return;
    auto visible = argumento(respuesta, inv.booleano("visible"));
    if (!visible) return;
    auto acerca = argumento(respuesta, inv.booleano_opcional("acerca"));
    if (!acerca) return;
    if (ventana->etiqueta() != etiqueta::kPrincipal) {
        respuesta.resolver(nullptr);
        return;
    }
    const auto app = inv.app();
    auto* menu = app.intentar_estado<MenuAdmin>();
    if (menu == nullptr) {
        respuesta.rechazar(estado_no_gestionado(inv.comando(), "menu"));
        return;
    }
    const BanderasMenu nuevas{*visible, acerca->value_or(false)};
    {
        auto banderas = menu->banderas.bloquear();
        if (!banderas) {
            respuesta.rechazar(std::string(error_pagina::kMenuBloqueado));
            return;
        }
        if (**banderas == nuevas) {
            respuesta.resolver(nullptr);
            return;
        }
        **banderas = nuevas;
    }
    // Rebuilt outside the lock: the builder reads the flags it is given, never the state.
    if (auto r = servicios.reconstruir_menu(app, nuevas.admin, nuevas.acerca); !r) {
        respuesta.rechazar(r.error());
        return;
    }
    respuesta.resolver(nullptr);
}

}  // namespace tirk

// The commands whose bodies join several subsystems below the program: a conversation opened
// in the main window from the panel, and the admin entries of the native menu; the restart is
// in reiniciar.cpp.

#include "programa/comandos_programa.hpp"

#include <string>

#include "acceso/acceso.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/propios.hpp"
#include "comandos/validadores.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/menu_admin.hpp"
#include "programa/navegacion.hpp"
#include "ventanas/ayudas_ventana.hpp"

namespace tirk {

namespace {

void comando_abrir_en_tirk(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsConversacion.leer(inv);
    if (!args) return;
    auto ruta = formar_ruta_canal(args->org, args->canal);
    if (!ruta) {
        respuesta.rechazar(std::string(error_pagina::kFormaInvalida));
        return;
    }
    const auto app = inv.app();
    acceso::ocultar_panel(app);
    navegar_en_principal(app, *ruta);
    respuesta.resolver(nullptr);
}

struct ArgsMenuAdmin {
    bool visible = false;
    std::optional<bool> acerca;
};
const Argumentos<ArgsMenuAdmin> kArgsMenuAdmin{
    {"visible", &ArgsMenuAdmin::visible},
    {"acerca", &ArgsMenuAdmin::acerca},
};

void comando_menu_admin(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto leido = kArgsMenuAdmin.leer_tras_ventana(inv);
    if (!leido) return;
    const auto& [ventana, args] = *leido;
    if (ventana.etiqueta() != etiqueta::kPrincipal) {
        respuesta.resolver(nullptr);
        return;
    }
    const auto app = inv.app();
    auto* menu = app.intentar_estado<MenuAdmin>();
    if (menu == nullptr) {
        respuesta.rechazar(estado_no_gestionado(inv.comando(), "menu"));
        return;
    }
    const BanderasMenu nuevas{args.visible, args.acerca.value_or(false)};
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
    if (auto r = reconstruir_menu(app, nuevas.admin, nuevas.acerca); !r) {
        respuesta.rechazar(r.error());
        return;
    }
    respuesta.resolver(nullptr);
}

}  // namespace

armazon::Hecho registrar_comandos_programa(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_reiniciar", comando_reiniciar},
        {"tirk_acceso_abrir_en_tirk", comando_abrir_en_tirk},
        {"tirk_menu_admin", comando_menu_admin},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk

#include "bandeja/sesion_activa.hpp"

#include <string>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comun/json.hpp"
#include "contrato/errores.hpp"
#include "nucleo/vigilia.hpp"

namespace tirk {

namespace {

struct ArgsSesionActiva {
    // Present but null is the command's refusal; absent is the reader's.
    armazon::Json activa;
};
const Argumentos<ArgsSesionActiva> kArgsSesionActiva{{"activa", &ArgsSesionActiva::activa}};

}  // namespace

armazon::Hecho registrar_comando_sesion_activa(const armazon::App& app) {
    return registrar_comando(app, "tirk_sesion_activa", [](armazon::Invocacion inv) {
        auto& respuesta = inv.respondedor();
        auto args = kArgsSesionActiva.leer(inv);
        if (!args) return;
        const auto si = json::como_booleano(args->activa);
        if (!si) {
            respuesta.rechazar(std::string(error_pagina::kActivaInvalida));
            return;
        }
        const armazon::App aplicacion = inv.app();
        // Asked before the lock is taken: the window questions go to the main thread.
        const Hecho3 oculta = estado_ventana_principal(aplicacion);
        fijar_actividad(aplicacion.estado<Vigilia>(), *si ? Hecho3::si : Hecho3::no, oculta);
        respuesta.resolver(nullptr);
    });
}
}  // namespace tirk

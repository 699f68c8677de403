#include "bandeja/sesion_activa.hpp"

#include <string>

#include "comandos/comandos.hpp"
#include "comun/json.hpp"
#include "contrato/errores.hpp"
#include "nucleo/vigilia.hpp"

namespace tirk {

armazon::Hecho registrar_comando_sesion_activa(const armazon::App& app) {
    return registrar_comando(app, "tirk_sesion_activa", [](armazon::Invocacion inv) {
        auto& respuesta = inv.respondedor();
        // Present but null is the command's refusal; absent is the reader's.
        auto activa = armazon::argumento(respuesta, inv.json("activa"));
        if (!activa) return;
        const auto si = json::como_booleano(*activa);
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

/*
 * Keeps the program's window hooks as application state and adapts a filter to what a window
 * builder takes. `registrar_ganchos_programa` must run before `ganchos_programa` is asked for
 * them.
 */
#include "ventanas/ganchos.hpp"

#include <utility>

#include "comun/fallo.hpp"

namespace tirk {

void registrar_ganchos_programa(const armazon::App& app, GanchosPrograma ganchos) {
    if (!ganchos.navegacion || !ganchos.ventana_nueva || !ganchos.carga_pagina) {
        fallo_fatal("ganchos del programa incompletos");
    }
    if (!app.gestionar(std::move(ganchos))) fallo_fatal("ganchos del programa ya registrados");
}

const GanchosPrograma& ganchos_programa(const armazon::App& app) {
    return app.estado<GanchosPrograma>();
}

armazon::AlNavegar filtro_para_ventana(const armazon::App& app, GanchosPrograma::Filtro filtro,
                                       boost::urls::url permitida) {
    return [debil = app.debil(), filtro = std::move(filtro), permitida = std::move(permitida)](
               const std::string& destino, const armazon::Gesto& gesto) {
        // The application is looked up on each call; once it is gone the answer is false, and the
        // filter does not run.
        auto fuerte = debil.fuerte();
        return fuerte && filtro(*fuerte, permitida, destino, gesto);
    };
}

}  // namespace tirk

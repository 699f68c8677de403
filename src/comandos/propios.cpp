/*
 * Binds five page command names to the functions that carry them out and hands that table to the
 * dispatcher in one call. It also words the refusal for absent state.
 */
#include "comandos/propios.hpp"

#include <fmt/core.h>

#include <string>
#include <utility>

#include "comandos/ventana.hpp"

namespace tirk {

armazon::Hecho registrar_comandos_propios(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_version", comando_version},
        {"tirk_latido", comando_latido},
        {"tirk_canal_distribucion", comando_canal_distribucion},
        {"tirk_ventana", comando_ventana},
        {"tirk_abrir_fuera", comando_abrir_fuera},
    };
    return registrar_comandos(app, cuerpos);
}

// The field is named first in the text, though `comando` is the first parameter.
std::string estado_no_gestionado(std::string_view comando, std::string_view campo) {
    return fmt::format("state not managed for field `{}` on command `{}`", campo, comando);
}

}  // namespace tirk

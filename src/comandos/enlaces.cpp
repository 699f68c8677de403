// "tirk_abrir_fuera": external links, to the system's handler.

#include <fmt/core.h>

#include "comandos/argumentos.hpp"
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

struct ArgsAbrirFuera {
    std::string url;
};
const Argumentos<ArgsAbrirFuera> kArgsAbrirFuera{{"url", &ArgsAbrirFuera::url}};

}  // namespace

void comando_abrir_fuera(armazon::Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsAbrirFuera.leer(inv);
    if (!args) return;
    const std::string& url = args->url;
    // Only a checked web address reaches the system's handler: never a file, a script or a
    // custom scheme that another program would run.
    auto direccion = validar_direccion_web(url);
    if (!direccion) {
        respuesta.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    // The path and query go on as the page wrote them: the parsed form escapes what a browser
    // leaves as it is.
    auto abridor = inv.app().complemento<armazon::Abridor>();
    auto abierto = abridor ? abridor->abrir_direccion(escribir_como_navegador(*direccion, url))
                           : armazon::Hecho(std::unexpect, "no opener plug-in");
    if (!abierto) {
        log::warn(kObjetivo, "no se pudo abrir fuera: {}", abierto.error());
        respuesta.rechazar(std::string(error_pagina::kNoSeAbrio));
        return;
    }
    respuesta.resolver(nullptr);
}

}  // namespace tirk

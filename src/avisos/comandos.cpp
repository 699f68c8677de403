/*
 * Connects the page's notification commands to the functions that carry them out. A handler reads
 * its arguments through a table that pairs JSON keys with struct fields, and ends without acting
 * when that reading fails. What is left is checked here only where the function behind it would
 * not report the problem to the page. Outcomes go back through the call's responder: at once for
 * most commands, and from a callback for showing a toast and asking about permission, because the
 * notification service answers those later.
 */
#include "avisos/comandos.hpp"

#include <optional>
#include <string>
#include <utility>

#include "avisos/acciones_app.hpp"
#include "avisos/avisos_sistema.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comun/codificacion.hpp"
#include "comun/esquema.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk {

namespace {

using armazon::Invocacion;

// Strict on purpose: an object with a key outside this table fails to read, and comando_textos
// then refuses the whole set of texts instead of storing part of it.
const json::Registro<TextosAcciones> kTextosAcciones{
    "TextosAcciones",
    {
        {"responder", &TextosAcciones::responder},
        {"enviar", &TextosAcciones::enviar},
        {"escribir", &TextosAcciones::escribir},
        {"leido", &TextosAcciones::leido},
        {"reaccion", &TextosAcciones::reaccion},
        {"reaccion_a11y", &TextosAcciones::reaccion_a11y},
        {"enviando", &TextosAcciones::enviando},
    },
    {.desconocidas = json::Desconocidas::se_rechazan}};

// Turns an expected into the page's answer: an error rejects with its text, a value resolves with
// it, and a void success resolves with null. The void case needs its own constexpr branch because
// there is no value to dereference there.
template <class T>
void responder(armazon::Respondedor& respuesta, const std::expected<T, std::string>& hecho) {
    if (!hecho) {
        respuesta.rechazar(hecho.error());
    } else if constexpr (std::is_void_v<T>) {
        respuesta.resolver(nullptr);
    } else {
        respuesta.resolver(*hecho);
    }
}

struct ArgsNotificar {
    std::string titulo;
    std::string cuerpo;
    std::string destino;
    // The toast is always silent: the sound arguments are only checked.
    std::optional<bool> sonido;
    std::optional<std::string> sonido_nombre;
    // Kept as raw JSON so that a malformed action does not fail the argument reading;
    // tirk_notificar judges it and can still show the toast without buttons.
    std::optional<armazon::Json> accion;
};
const Argumentos<ArgsNotificar> kArgsNotificar{
    {"titulo", &ArgsNotificar::titulo},
    {"cuerpo", &ArgsNotificar::cuerpo},
    {"destino", &ArgsNotificar::destino},
    {"sonido", &ArgsNotificar::sonido},
    {"sonidoNombre", &ArgsNotificar::sonido_nombre},
    {"accion", &ArgsNotificar::accion},
};

// The callback captures the responder by value, since it may run after this handler has returned
// and its Invocacion is gone. The lambda is mutable because answering needs a non-const responder.
void comando_notificar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsNotificar.leer(inv);
    if (!args) return;
    // Answered once the service has taken the toast or refused it; the thread is not held.
    tirk_notificar(inv.app(), args->titulo, args->cuerpo, args->destino, args->accion,
                   [respuesta](std::expected<void, std::string> hecho) mutable {
                       responder(respuesta, hecho);
                   });
}

struct ArgsAccionEstado {
    std::string id;
    std::string estado;
    std::optional<std::string> titulo;
    std::optional<std::string> cuerpo;
    std::optional<std::string> destino;
};
const Argumentos<ArgsAccionEstado> kArgsAccionEstado{
    {"id", &ArgsAccionEstado::id},           {"estado", &ArgsAccionEstado::estado},
    {"titulo", &ArgsAccionEstado::titulo},   {"cuerpo", &ArgsAccionEstado::cuerpo},
    {"destino", &ArgsAccionEstado::destino},
};

void comando_accion_estado(Invocacion inv) {
    auto args = kArgsAccionEstado.leer(inv);
    if (!args) return;
    // Unlike the toast command, the result is available as soon as the call returns, so it is
    // answered here without a callback.
    responder(inv.respondedor(),
              tirk_aviso_accion_estado(inv.app(), args->id, args->estado, args->titulo,
                                       args->cuerpo, args->destino));
}

struct ArgsRetirar {
    std::optional<std::string> canal;
    std::optional<std::string> raiz;
};
const Argumentos<ArgsRetirar> kArgsRetirar{{"canal", &ArgsRetirar::canal},
                                           {"raiz", &ArgsRetirar::raiz}};

void comando_retirar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsRetirar.leer(inv);
    if (!args) return;
    const auto& [canal, raiz] = *args;
    // An absent id passes this test, so the case where both are absent needs its own condition
    // below. A valid root without a channel is accepted; a valid root with the channel "abc" is
    // refused.
    const auto valido = [](const std::optional<std::string>& t) { return !t || es_texto_uuid(*t); };
    // retirar_avisos_conversacion treats a malformed id as not given and returns nothing, so
    // without this check the page would be told of success for an id that was ignored.
    if ((!canal && !raiz) || !valido(canal) || !valido(raiz)) {
        respuesta.rechazar(std::string(error_pagina::kConversacionNoValida));
        return;
    }
    retirar_avisos_conversacion(inv.app(), canal, raiz);
    // Null means the request was accepted, not that toasts were withdrawn: failures of the
    // withdrawal only reach the log.
    respuesta.resolver(nullptr);
}

struct ArgsPermiso {
    // Only checked: asking is the one thing the command does.
    bool pedir = false;
};
const Argumentos<ArgsPermiso> kArgsPermiso{{"pedir", &ArgsPermiso::pedir}};

void comando_permiso(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    if (!kArgsPermiso.leer(inv)) return;
    tirk_permiso_notificaciones(
        inv.app(), [respuesta](std::expected<std::string, std::string> palabra) mutable {
            responder(respuesta, palabra);
        });
}

void comando_acciones_listas(Invocacion inv) {
    // The window's label is compared before the call, so a request from another window never
    // reaches tirk_aviso_acciones_listas.
    if (inv.etiqueta_ventana() != etiqueta::kPrincipal) {
        inv.respondedor().rechazar(std::string(error_pagina::kSoloLaPrincipal));
        return;
    }
    inv.respondedor().resolver_ordenado(tirk_aviso_acciones_listas(inv.app()));
}

struct ArgsTextos {
    // Left unparsed here so that the handler, not the argument table, decides which error a wrong
    // shape gets.
    armazon::Json textos;
};
const Argumentos<ArgsTextos> kArgsTextos{{"textos", &ArgsTextos::textos}};

void comando_textos(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsTextos.leer(inv);
    if (!args) return;
    // Any other shape is the command's own refusal, as a bad text is.
    auto textos = kTextosAcciones.leer(args->textos);
    if (!textos) {
        respuesta.rechazar(std::string(error_pagina::kTextosNoValidos));
        return;
    }
    responder(respuesta, tirk_avisos_textos(inv.app(), *textos));
}

}  // namespace

armazon::Hecho registrar_comandos_avisos(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_notificar", comando_notificar},
        {"tirk_aviso_accion_estado", comando_accion_estado},
        {"tirk_avisos_retirar", comando_retirar},
        {"tirk_permiso_notificaciones", comando_permiso},
        {"tirk_aviso_acciones_listas", comando_acciones_listas},
        {"tirk_avisos_textos", comando_textos},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk

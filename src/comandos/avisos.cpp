/*
 * Carries the page's notification commands to the functions that do the work. Each body reads its
 * arguments in a fixed order, which decides which refusal the page sees when several are bad. It
 * returns at once when `argumento` gives nothing, adding no answer of its own. Results pass
 * through `responder`, either in place or from a callback that may run after the body has ended.
 * `registrar_comandos_avisos` ties the bodies to their names and has to run before the page calls
 * them, or the dispatcher answers for them.
 */
#include "comandos/avisos.hpp"

#include <optional>
#include <string>
#include <utility>

#include "avisos/acciones_app.hpp"
#include "avisos/avisos_sistema.hpp"
#include "avisos/rutas.hpp"
#include "comandos/comandos.hpp"
#include "comun/esquema.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"

namespace tirk {

namespace {

using armazon::argumento;
using armazon::Invocacion;

// A key outside these seven refuses the whole record, so a new text needs its member and its row
// here before the page starts sending it.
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

// An error goes to the page as its own text and success without a value as null. The `if
// constexpr` is needed because with a void `T` there is no value to hand to `resolver`, and that
// branch would not compile.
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

void comando_notificar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto titulo = argumento(respuesta, inv.texto("titulo"));
    if (!titulo) return;
    auto cuerpo = argumento(respuesta, inv.texto("cuerpo"));
    if (!cuerpo) return;
    auto destino = argumento(respuesta, inv.texto("destino"));
    if (!destino) return;
    // The toast is always silent: the sound arguments are only checked.
    if (!argumento(respuesta, inv.booleano_opcional("sonido"))) return;
    if (!argumento(respuesta, inv.texto_opcional("sonidoNombre"))) return;
    auto accion = argumento(respuesta, inv.json_opcional("accion"));
    if (!accion) return;
    // Answered once the service has taken the toast or refused it; the thread is not held.
    tirk_notificar(inv.app(), *titulo, *cuerpo, *destino, *accion,
                   [respuesta](std::expected<void, std::string> hecho) mutable {
                       // The callback holds its own copy of the responder, because `inv` and the
                       // reference into it are gone once the body returns. The lambda is mutable
                       // because `responder` takes that copy by non-const reference.
                       responder(respuesta, hecho);
                   });
}

// `id` and `estado` are required, the other three may be left out. For those, the outer result
// says whether the reading succeeded and the inner optional whether there was a value, so
// `*titulo` is still an optional when passed on.
void comando_accion_estado(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto id = argumento(respuesta, inv.texto("id"));
    if (!id) return;
    auto estado = argumento(respuesta, inv.texto("estado"));
    if (!estado) return;
    auto titulo = argumento(respuesta, inv.texto_opcional("titulo"));
    if (!titulo) return;
    auto cuerpo = argumento(respuesta, inv.texto_opcional("cuerpo"));
    if (!cuerpo) return;
    auto destino = argumento(respuesta, inv.texto_opcional("destino"));
    if (!destino) return;
    responder(respuesta,
              tirk_aviso_accion_estado(inv.app(), *id, *estado, *titulo, *cuerpo, *destino));
}

void comando_retirar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto canal = argumento(respuesta, inv.texto_opcional("canal"));
    if (!canal) return;
    auto raiz = argumento(respuesta, inv.texto_opcional("raiz"));
    if (!raiz) return;
    // A missing id passes this test, so the condition below also asks for at least one of the two.
    // With no `canal` and a `raiz` of "abc", the first part is false but `valido(*raiz)` fails,
    // and the call is refused.
    const auto valido = [](const std::optional<std::string>& t) { return !t || es_texto_uuid(*t); };
    if ((!*canal && !*raiz) || !valido(*canal) || !valido(*raiz)) {
        respuesta.rechazar(std::string(error_pagina::kConversacionNoValida));
        return;
    }
    retirar_avisos_conversacion(inv.app(), *canal, *raiz);
    respuesta.resolver(nullptr);
}

void comando_permiso(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    if (!argumento(respuesta, inv.booleano("pedir"))) return;
    tirk_permiso_notificaciones(
        inv.app(), [respuesta](std::expected<std::string, std::string> palabra) mutable {
            responder(respuesta, palabra);
        });
}

void comando_acciones_listas(Invocacion inv) {
    // The label is tested before the service is touched, so a call from another window changes
    // nothing there.
    if (inv.etiqueta_ventana() != etiqueta::kPrincipal) {
        inv.respondedor().rechazar(std::string(error_pagina::kSoloLaPrincipal));
        return;
    }
    inv.respondedor().resolver_ordenado(tirk_aviso_acciones_listas(inv.app()));
}

void comando_textos(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto valor = argumento(respuesta, inv.json("textos"));
    if (!valor) return;
    // Any other shape is the command's own refusal, as a bad text is.
    auto textos = kTextosAcciones.leer(*valor);
    if (!textos) {
        respuesta.rechazar(std::string(error_pagina::kTextosNoValidos));
        return;
    }
    responder(respuesta, tirk_avisos_textos(inv.app(), *textos));
}

}  // namespace

// Stops at the first failure and leaves the earlier bodies registered. A second call on the same
// application fails at "tirk_notificar", which already has its body.
armazon::Hecho registrar_comandos_avisos(const armazon::App& app) {
    const std::pair<std::string_view, CuerpoComando> cuerpos[] = {
        {"tirk_notificar", comando_notificar},
        {"tirk_aviso_accion_estado", comando_accion_estado},
        {"tirk_avisos_retirar", comando_retirar},
        {"tirk_permiso_notificaciones", comando_permiso},
        {"tirk_aviso_acciones_listas", comando_acciones_listas},
        {"tirk_avisos_textos", comando_textos},
    };
    for (const auto& [nombre, cuerpo] : cuerpos) {
        if (auto r = registrar_comando(app, nombre, cuerpo); !r) return r;
    }
    return {};
}

}  // namespace tirk

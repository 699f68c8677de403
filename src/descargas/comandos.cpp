/*
 * Answers the pages' download commands by changing the manager's shared list and telling the
 * windows about it. A command reads its arguments, finds the manager, edits the list under its
 * lock, releases the lock, broadcasts, and then answers. Starting and retrying also ask the
 * manager to launch what is queued, while the transfers themselves run elsewhere and meet these
 * commands through the entry's state and its cancel flag. An invocation is to be answered once, so
 * the helpers that reject leave their callers nothing to do but return.
 */
#include "comandos/comandos.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/validadores.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "descargas/descargas.hpp"
#include "descargas/descargas_gestor.hpp"

namespace tirk {

namespace {

using armazon::Invocacion;

// The manager the shell hands every download command; a call before setup registered it is
// answered "no_disponible".
GestorDescargas* gestor_de(Invocacion& inv) {
    // On null the refusal has already gone out, so callers return without answering again.
    auto* gestor = inv.app().intentar_estado<GestorDescargas>();
    if (gestor == nullptr) inv.respondedor().rechazar(std::string(error_pagina::kNoDisponible));
    return gestor;
}

struct ArgsIniciar {
    std::string url;
    std::string nombre;
    std::string archivo;
    std::optional<std::uint64_t> total;
    std::optional<std::string> miniatura;
};
const Argumentos<ArgsIniciar> kArgsIniciar{
    {"url", &ArgsIniciar::url},
    {"nombre", &ArgsIniciar::nombre},
    {"archivo", &ArgsIniciar::archivo},
    {"total", &ArgsIniciar::total},
    {"miniatura", &ArgsIniciar::miniatura},
};

// The commands that name one download.
struct ArgsId {
    std::string id;
};
const Argumentos<ArgsId> kArgsId{{"id", &ArgsId::id}};

struct ArgsReintentar {
    std::string id;
    std::string url;
};
const Argumentos<ArgsReintentar> kArgsReintentar{{"id", &ArgsReintentar::id},
                                                 {"url", &ArgsReintentar::url}};

// Queues a new entry and answers its id without waiting for the transfer. The outcome of the
// broadcast is ignored: a failed one does not undo the start.
void iniciar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsIniciar.leer(inv);
    if (!args) return;
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;

    auto direccion = validar_direccion_web(args->url);
    // Both addresses are checked before a number is drawn, so a refused address uses up no id.
    if (!direccion || (args->miniatura && !validar_direccion_web(*args->miniatura))) {
        respuesta.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    Descarga d;
    // fetch_add returns the value before the addition, so a counter at 0 gives number 1 and id
    // "d1". Being one atomic step, it gives two simultaneous starts different numbers. If the list
    // then cannot be locked, the number is spent and the ids show a gap.
    d.numero = gestor->contador.fetch_add(1) + 1;
    d.id = "d" + std::to_string(d.numero);
    d.archivo = std::move(args->archivo);
    d.nombre = nombre_archivo_seguro(args->nombre);
    d.miniatura = std::move(args->miniatura);
    d.total = args->total;
    d.url = std::string(direccion->buffer());
    // Copied because the entry is moved into the list below, and both the broadcast and the answer
    // still need the id.
    const std::string id = d.id;
    {
        // The block ends the hold on the list before the broadcast and the launch, which work on
        // the same manager.
        auto lista = gestor->lista.bloquear();
        if (!lista) {
            respuesta.rechazar(std::string(error_pagina::kListaBloqueada));
            return;
        }
        (*lista)->push_back(std::move(d));
    }
    const auto app = inv.app();
    (void)difundir_descargas(*gestor, app, std::nullopt, true, id);
    // Comes after the broadcast, so the new entry is announced before this command tries to launch
    // it.
    arrancar_descargas(*gestor, app);
    respuesta.resolver(armazon::Json{{"id", id}});
}

// Cancel and retry: a change to one entry under the lock, then a forced broadcast naming it.
// `cambiar` answers the refusal, or nothing after changing the entry.
template <class F>
void cambiar_descarga(Invocacion& inv, GestorDescargas& gestor, const std::string& id,
                      F&& cambiar) {
    {
        auto lista = gestor.lista.bloquear();
        if (!lista) {
            inv.respondedor().rechazar(std::string(error_pagina::kListaBloqueada));
            return;
        }
        // The pointer leads into the list's vector, where an insertion or removal can move the
        // entries; it is good only while the lock is held.
        Descarga* d = buscar_descarga(**lista, id);
        if (d == nullptr) {
            inv.respondedor().rechazar(std::string(error_pagina::kNoEncontrada));
            return;
        }
        // A refusal returns before the broadcast, so `cambiar` has to decide before it modifies
        // the entry; a change made ahead of a refusal would go unannounced.
        if (std::optional<std::string_view> no = cambiar(*d)) {
            inv.respondedor().rechazar(std::string(*no));
            return;
        }
    }
    (void)difundir_descargas(gestor, inv.app(), id, true, std::nullopt);
}

// Cancels at once or by request, depending on the state. A queued entry becomes cancelled here;
// for a running one only the flag is raised, so the answer can reach the page while the entry
// still reads as downloading.
void cancelar(Invocacion inv) {
    auto args = kArgsId.leer(inv);
    if (!args) return;
    const std::string& id = args->id;
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    cambiar_descarga(inv, *gestor, id, [](Descarga& d) -> std::optional<std::string_view> {
        if (d.estado == EstadoDescarga::EnCola) {
            d.estado = EstadoDescarga::Cancelada;
        } else if (d.estado == EstadoDescarga::Descargando) {
            // The task ends the entry once its transfer stops.
            d.cancelar->store(true);
        } else {
            // A second cancel of a queued entry finds it already cancelled and lands here, whereas
            // repeating it on a running one just raises the flag again and succeeds.
            return error_pagina::kEstadoNoValido;
        }
        return std::nullopt;
    });
    // cambiar_descarga returns nothing, so a refusal shows only in the responder; without this
    // test a refused cancel would be answered twice.
    if (!inv.respondedor().respondido()) inv.respondedor().resolver(nullptr);
}

// Puts an ended entry back in the queue under the same id, with the address the page supplies now.
void reintentar(Invocacion inv) {
    auto& respuesta = inv.respondedor();
    auto args = kArgsReintentar.leer(inv);
    if (!args) return;
    const std::string& id = args->id;
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    auto direccion = validar_direccion_web(args->url);
    if (!direccion) {
        respuesta.rechazar(std::string(error_pagina::kUrlNoValida));
        return;
    }
    // Capturing by reference is fine here because `cambiar` runs before cambiar_descarga returns,
    // while `direccion` is still alive.
    cambiar_descarga(inv, *gestor, id, [&](Descarga& d) -> std::optional<std::string_view> {
        // A completed entry is refused as well as a queued or running one.
        if (d.estado != EstadoDescarga::Fallida && d.estado != EstadoDescarga::Cancelada) {
            return error_pagina::kEstadoNoValido;
        }
        // What the earlier run left (reason, bytes received, destination) is cleared together with
        // the state, under one lock, so no reader of the list sees a queued entry with old
        // progress.
        d.estado = EstadoDescarga::EnCola;
        d.motivo.reset();
        d.recibidos = 0;
        d.url = std::string(direccion->buffer());
        d.destino.reset();
        // A task of the earlier run may still hold the old flag.
        d.cancelar = std::make_shared<std::atomic<bool>>(false);
        return std::nullopt;
    });
    // After a refusal nothing was requeued, so there is nothing to launch and the answer is
    // already out.
    if (respuesta.respondido()) return;
    arrancar_descargas(*gestor, inv.app());
    respuesta.resolver(nullptr);
}

// Open and show: the completed file with the opener plug-in. Showing waits for the file
// manager without holding the main thread: the answer goes out when its reply (or the fallback)
// comes.
void abrir_o_mostrar(Invocacion inv, bool mostrar) {
    auto args = kArgsId.leer(inv);
    if (!args) return;
    const std::string& id = args->id;
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    auto ruta = ruta_descarga_completada(*gestor, id);
    if (!ruta) {
        inv.respondedor().rechazar(std::string(ruta.error()));
        return;
    }
    // Holds its own copies of the responder and the id, since for showing it may run after this
    // function has returned and `args` is gone.
    auto responder = [respuesta = inv.respondedor(), id, mostrar](armazon::Hecho hecho) mutable {
        if (!hecho) {
            // Only the log tells the two actions apart and keeps the error's text; the page gets
            // the same code for both.
            if (mostrar) {
                log::warn(kObjetivoRaiz, "no se pudo mostrar la descarga {}: {}", id,
                          hecho.error());
            } else {
                log::warn(kObjetivoRaiz, "no se pudo abrir la descarga {}: {}", id, hecho.error());
            }
            respuesta.rechazar(std::string(error_pagina::kNoSeAbrio));
            return;
        }
        respuesta.resolver(nullptr);
    };
    auto abridor = inv.app().complemento<armazon::Abridor>();
    // A missing plug-in goes through the same responder as a failed opening, so it is logged and
    // refused alike.
    if (!abridor) {
        responder(std::unexpected(std::string("sin abridor")));
    } else if (mostrar) {
        abridor->mostrar_ruta(*ruta, std::move(responder));
    } else {
        // Opening gives its result directly, so here the answer goes out before the function
        // returns.
        responder(abridor->abrir_ruta(ruta->string()));
    }
}

// Remove and clear: entries leave the list under the lock, then a forced broadcast. Files on
// disk stay.
template <class F>
void quitar_de_lista(Invocacion& inv, GestorDescargas& gestor, F&& quitar) {
    {
        auto lista = gestor.lista.bloquear();
        if (!lista) {
            inv.respondedor().rechazar(std::string(error_pagina::kListaBloqueada));
            return;
        }
        // As in cambiar_descarga, a refusal skips the broadcast, so `quitar` must refuse before it
        // erases.
        if (std::optional<std::string_view> no = quitar(**lista)) {
            inv.respondedor().rechazar(std::string(*no));
            return;
        }
    }
    (void)difundir_descargas(gestor, inv.app(), std::nullopt, true, std::nullopt);
    // The success answer is given here, so the callers, unlike those of cambiar_descarga, have
    // nothing left to send.
    inv.respondedor().resolver(nullptr);
}

void quitar(Invocacion inv) {
    auto args = kArgsId.leer(inv);
    if (!args) return;
    const std::string& id = args->id;
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    quitar_de_lista(inv, *gestor,
                    [&](std::vector<Descarga>& lista) -> std::optional<std::string_view> {
                        const Descarga* d = buscar_descarga(lista, id);
                        if (d == nullptr) return error_pagina::kNoEncontrada;
                        // An active entry has to be cancelled and reach its end before it can be
                        // removed.
                        if (descarga_activa(*d)) return error_pagina::kEstadoNoValido;
                        // Invalidates `d`, which must not be used past this point.
                        std::erase_if(lista, [&](const Descarga& e) { return e.id == id; });
                        return std::nullopt;
                    });
}

void limpiar(Invocacion inv) {
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    quitar_de_lista(inv, *gestor,
                    [](std::vector<Descarga>& lista) -> std::optional<std::string_view> {
                        // Active entries stay. With nothing to erase the command still broadcasts
                        // and succeeds.
                        std::erase_if(lista, [](const Descarga& d) { return !descarga_activa(d); });
                        return std::nullopt;
                    });
}

void listar(Invocacion inv) {
    auto* gestor = gestor_de(inv);
    if (gestor == nullptr) return;
    inv.respondedor().resolver_ordenado(lista_descargas_ordenada(*gestor));
}

}  // namespace

// Ties the command names to their bodies. Opening and showing share one body and differ only in
// the flag their lambdas pass.
armazon::Hecho registrar_comandos_descargas(const armazon::App& app) {
    const CuerpoNombrado cuerpos[] = {
        {"tirk_descarga_iniciar", iniciar},
        {"tirk_descarga_cancelar", cancelar},
        {"tirk_descarga_reintentar", reintentar},
        {"tirk_descarga_abrir", [](Invocacion inv) { abrir_o_mostrar(std::move(inv), false); }},
        {"tirk_descarga_mostrar", [](Invocacion inv) { abrir_o_mostrar(std::move(inv), true); }},
        {"tirk_descarga_quitar", quitar},
        {"tirk_descargas_limpiar", limpiar},
        {"tirk_descargas_lista", listar},
    };
    return registrar_comandos(app, cuerpos);
}

}  // namespace tirk

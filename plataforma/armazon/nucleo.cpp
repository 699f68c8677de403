/*
 * Carries out the shell's side of what the back end reports: run events, window events, page
 * calls, menus, trays and local resources. A report comes in through an al_ method, which looks up
 * the shared state under its mutex, lets the lock go and then calls the program's hooks. Page
 * calls pass the access check first, then the shell's own command table, then the program's
 * handler. The last window's destruction leads into the same exit path as an explicit request.
 * Work from other threads reaches the main one through en_principal, which waits for its end.
 */
#include "plataforma/armazon/nucleo.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <future>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

namespace detalle {

bool nombre_de_evento_valido(std::string_view nombre) {
    // An empty name is refused, since all_of alone would accept it. "menu/open:1" passes and "a b"
    // does not. The cast matters: isalnum is undefined for a negative char.
    return !nombre.empty() && std::ranges::all_of(nombre, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

Hecho evento_invalido(std::string_view nombre) {
    return std::unexpected(fmt::format(
        "invalid event name `{}`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed",
        nombre));
}

// Null for an unknown window. The shared pointer keeps the data alive for the caller after the
// lock is released, even if a hook gets the window erased from the map meanwhile.
std::shared_ptr<DatosVentana> Nucleo::datos(IdVentana id) const {
    std::scoped_lock bloqueo(mutex_ventanas);
    auto it = ventanas.find(id);
    return it == ventanas.end() ? nullptr : it->second;
}

// Runs the work at once on the main thread; elsewhere it posts it and blocks until it has run or
// been dropped. A caller must not hold a lock the work needs, or both would wait for each other.
Hecho en_principal(Nucleo& nucleo, const std::function<void()>& trabajo) {
    if (nucleo.motor->es_hilo_principal()) {
        trabajo();
        return {};
    }
    // The job may be dropped unrun when the loop ends; its last copy then says so, so that the
    // caller never waits for ever.
    struct Aviso {
        std::promise<bool> promesa;
        bool hecho = false;
        ~Aviso() {
            // A promise takes one value only, so the flag keeps the destructor from setting it
            // again after a normal run.
            if (!hecho) promesa.set_value(false);
        }
    };
    auto aviso = std::make_shared<Aviso>();
    auto futuro = aviso->promesa.get_future();
    // Capturing the work by reference holds because this function does not return while the posted
    // job can still run.
    if (!nucleo.motor->publicar([aviso, &trabajo] {
            trabajo();
            aviso->hecho = true;
            aviso->promesa.set_value(true);
        })) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    // Gives up this thread's share first. Otherwise a job dropped unrun would leave one owner
    // here, the destructor would not run and get() would block for ever.
    aviso.reset();
    if (!futuro.get()) return std::unexpected(std::string("the event loop ended first"));
    return {};
}

void Nucleo::evento_ejecucion(const EventoEjecucion& evento) {
    std::vector<std::shared_ptr<Complemento>> lista;
    {
        // The list is copied so that the plug-ins run without the lock and a change to the list
        // does not disturb the loop. Plug-ins hear the event before the program's handler.
        std::scoped_lock bloqueo(mutex_complementos);
        lista = complementos;
    }
    App a = app();
    for (auto& c : lista) c->al_evento(a, evento);
    if (manejador_ejecucion) manejador_ejecucion(a, evento);
}

void Nucleo::al_listo() {
    // A second call does nothing. The setup hook runs before the ready event, and its failure is
    // fatal, so no plug-in hears of readiness from a failed setup.
    if (listo.exchange(true)) return;
    if (preparar) {
        App a = app();
        if (auto r = preparar(a); !r) fallo_fatal("Failed to setup app: " + r.error());
    }
    evento_ejecucion(EventoEjecucion::listo());
}

// Asks the handlers first, then ends the loop and announces the exit. A handler may prevent it,
// except with kCodigoReinicio, where the refusal is only logged. Without a code the loop ends with
// 0.
void Nucleo::pedir_salida(std::optional<int> codigo) {
    if (saliendo.load()) return;
    auto pedida = EventoEjecucion::salida_pedida(codigo);
    evento_ejecucion(pedida);
    if (pedida.prevenida()) {
        if (codigo != kCodigoReinicio) return;
        log::warn(kObjetivoApp, "a restart cannot be prevented");
    }
    // Checked again because a handler of the request above may itself have asked for the exit and
    // completed it. The exchange lets one call through, so the loop is ended once.
    if (saliendo.exchange(true)) return;
    const int final = codigo.value_or(0);
    motor->terminar(final);
    evento_ejecucion(EventoEjecucion::salida(final));
}

void Nucleo::al_pedir_salida(std::optional<int> codigo) { pedir_salida(codigo); }

// Forgets the window before telling its hooks, so a lookup made by a hook no longer finds it and a
// repeated report for the same id returns early.
void Nucleo::ventana_destruida(IdVentana id) {
    std::shared_ptr<DatosVentana> d;
    bool ninguna = false;
    {
        std::scoped_lock bloqueo(mutex_ventanas);
        auto it = ventanas.find(id);
        if (it == ventanas.end()) return;
        d = it->second;
        ventanas.erase(it);
        // The label is freed only if it still points at this id; an entry that belongs to another
        // window stays.
        if (auto e = por_etiqueta.find(d->etiqueta); e != por_etiqueta.end() && e->second == id) {
            por_etiqueta.erase(e);
        }
        ninguna = ventanas.empty();
    }
    Ventana v(shared_from_this(), id, d->etiqueta);
    const EventoVentana evento = evento_ventana::Destruida{};
    for (auto& h : d->al_evento) h(v, evento);
    if (ninguna) pedir_salida(std::nullopt);
}

void Nucleo::al_evento_ventana(IdVentana id, const EventoVentana& evento) {
    if (std::holds_alternative<evento_ventana::Destruida>(evento)) {
        ventana_destruida(id);
        return;
    }
    auto d = datos(id);
    if (!d) return;
    Ventana v(shared_from_this(), id, d->etiqueta);
    auto manejadores = d->al_evento;  // a handler may add another
    for (auto& h : manejadores) h(v, evento);
    if (const auto* cierre = std::get_if<evento_ventana::CierrePedido>(&evento)) {
        // Read after the handlers have all run, as any of them may have set it. Unless prevented,
        // a close request ends in the window's destruction.
        if (*cierre->prevenido) return;
        if (auto r = motor->pedir(id, peticion::Destruir{}); !r) {
            log::warn(kObjetivoApp, "could not destroy window {}: {}", d->etiqueta, r.error());
        }
    }
}

void Nucleo::al_cargar_pagina(IdVentana id, const CargaPagina& carga) {
    auto d = datos(id);
    if (!d) return;
    {
        // The listeners stay: the page before keeps speaking until another document does
        // (al_documento), and a load may end without one (a 204 answer, a stop).
        std::scoped_lock bloqueo(mutex_ventanas);
        d->cargando = carga.fase == FaseCarga::Iniciada;
    }
    // Called after the lock's scope ends, so the hook can use functions that take mutex_ventanas.
    if (d->al_cargar) {
        Ventana v(shared_from_this(), id, d->etiqueta);
        d->al_cargar(v, carga);
    }
}

void Nucleo::al_documento(IdVentana id, std::uint64_t documento) {
    auto d = datos(id);
    if (!d) return;
    std::scoped_lock bloqueo(mutex_ventanas);
    d->documento = documento;
    // What the documents before it still asked for on their way out is theirs, not its own.
    for (auto it = d->oyentes.begin(); it != d->oyentes.end();) {
        // With listeners {7, document 1} and {7, document 2}, a call with document 2 keeps the
        // second alone. An event left without listeners loses its entry, and erase gives the next
        // valid iterator.
        std::erase_if(it->second, [documento](const DatosVentana::Oyente& o) {
            return o.documento != documento;
        });
        it = it->second.empty() ? d->oyentes.erase(it) : std::next(it);
    }
}

bool Nucleo::al_navegar(IdVentana id, const std::string& direccion, Gesto gesto) {
    auto d = datos(id);
    if (!d) return false;
    // The window's filter hears of it first, so that its refusal is told as any other.
    gesto.ventana = id;
    // A window without a filter lets the address through, but the check below still applies: a
    // filter's yes cannot override it.
    const bool dejada = !d->al_navegar || d->al_navegar(direccion, gesto);
    return dejada && !es_about_vetada_arriba(direccion);
}

bool Nucleo::al_ventana_nueva(IdVentana id, const std::string& direccion, Gesto gesto) {
    auto d = datos(id);
    // Without a handler of its own a web view never opens windows behind the program's back.
    if (!d || !d->al_ventana_nueva) return false;
    gesto.ventana = id;
    return d->al_ventana_nueva(direccion, gesto);
}

void Nucleo::al_cambiar_titulo(IdVentana id, const std::string& titulo) {
    auto d = datos(id);
    if (!d || !d->al_titulo) return;
    Ventana v(shared_from_this(), id, d->etiqueta);
    d->al_titulo(v, titulo);
}

bool Nucleo::al_descargar(IdVentana id, EventoDescarga& evento) {
    auto d = datos(id);
    if (!d) return false;
    // Without a hook downloads go ahead; for an unknown window they are refused.
    if (!d->al_descargar) return true;
    Ventana v(shared_from_this(), id, d->etiqueta);
    const bool sigue = d->al_descargar(v, evento);
    auto* pedida = std::get_if<DescargaPedida>(&evento);
    if (sigue && pedida != nullptr) {
        // Set after the hook agreed, so the same hook also hears of the end. The weak pointer
        // keeps a pending download from holding the core alive, and the copied label and hook
        // serve even if the window has gone by then.
        pedida->al_terminar = [debil = weak_from_this(), id, etiqueta = d->etiqueta,
                               gancho = d->al_descargar](DescargaTerminada& fin) {
            auto nucleo = debil.lock();
            if (!nucleo) return;
            Ventana ventana(std::move(nucleo), id, etiqueta);
            EventoDescarga e = std::move(fin);
            (void)gancho(ventana, e);
        };
    }
    return sigue;
}

void Nucleo::al_fallar_proceso(IdVentana id, const FalloProceso& fallo) {
    auto d = datos(id);
    if (!d) return;
    auto manejadores = d->al_fallo;
    for (auto& h : manejadores) h(fallo);
}

namespace {

// The event and the listener id a listen or unlisten call names, or none when it was refused.
struct OyentePedido {
    std::string evento;
    std::uint32_t id = 0;
};

// Refuses the call itself when an argument is bad, so a caller that gets none just returns and
// must not answer again. The id's key differs between the two calls that use this.
std::optional<OyentePedido> leer_oyente(Invocacion& inv, std::string_view clave_id) {
    auto evento = inv.texto("event");
    if (!evento) {
        inv.respondedor().rechazar(evento.error());
        return std::nullopt;
    }
    if (!nombre_de_evento_valido(*evento)) {
        inv.respondedor().rechazar(evento_invalido(*evento).error());
        return std::nullopt;
    }
    auto oyente = inv.sin_signo_32(clave_id);
    if (!oyente) {
        inv.respondedor().rechazar(oyente.error());
        return std::nullopt;
    }
    return OyentePedido{std::move(*evento), *oyente};
}

void contestar(Respondedor& respondedor, const Hecho& hecho) {
    if (hecho) {
        respondedor.resolver(nullptr);
    } else {
        respondedor.rechazar(hecho.error());
    }
}

}  // namespace

// al_invocar searches this table by name, so the order of the entries does not matter. A command
// found here does not reach the program's handler.
const std::array<Nucleo::OrdenPropia, 4> Nucleo::kOrdenesPropias = {{
    {kComandoEscuchar, &Nucleo::escuchar},
    {kComandoDejarDeEscuchar, &Nucleo::dejar_de_escuchar},
    {kComandoArrastrar, &Nucleo::arrastrar},
    {kComandoAlternarMaximizado, &Nucleo::alternar_maximizado},
}};

void Nucleo::escuchar(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento) {
    auto pedido = leer_oyente(inv, "handler");
    if (!pedido) return;
    {
        std::scoped_lock bloqueo(mutex_ventanas);
        auto& lista = ventana.oyentes[pedido->evento];
        const DatosVentana::Oyente o{pedido->id, documento};
        // Registering the same id twice from one document keeps one entry, so an event does not
        // reach it twice. The same id from another document counts as a different listener.
        if (std::ranges::find(lista, o) == lista.end()) lista.push_back(o);
    }
    inv.respondedor().resolver(Json(pedido->id));
}

void Nucleo::dejar_de_escuchar(Invocacion& inv, DatosVentana& ventana, std::uint64_t documento) {
    auto pedido = leer_oyente(inv, "eventId");
    if (!pedido) return;
    {
        std::scoped_lock bloqueo(mutex_ventanas);
        auto& lista = ventana.oyentes[pedido->evento];
        std::erase(lista, DatosVentana::Oyente{pedido->id, documento});
        // The lookup above creates an empty list for an event nobody listened to; this removes it
        // again. Dropping an unknown listener therefore succeeds and leaves nothing behind.
        if (lista.empty()) ventana.oyentes.erase(pedido->evento);
    }
    inv.respondedor().resolver(Json(nullptr));
}

void Nucleo::arrastrar(Invocacion& inv, DatosVentana& ventana, std::uint64_t /*documento*/) {
    contestar(inv.respondedor(), motor->pedir(ventana.id, peticion::EmpezarArrastre{}));
}

void Nucleo::alternar_maximizado(Invocacion& inv, DatosVentana& ventana,
                                 std::uint64_t /*documento*/) {
    // A window the user cannot resize is not maximized by a double click either.
    auto r = motor->consultar(ventana.id, Consulta::Redimensionable);
    // Only a definite "not resizable" stops here, and the page still gets a success. If the query
    // fails, the toggle is tried anyway.
    if (r && std::holds_alternative<bool>(*r) && !std::get<bool>(*r)) {
        inv.respondedor().resolver(nullptr);
        return;
    }
    contestar(inv.respondedor(), motor->pedir(ventana.id, peticion::AlternarMaximizado{}));
}

// The responder is built first, so that each refusal below can reach the page.
void Nucleo::al_invocar(LlamadaPagina llamada) {
    Respondedor respondedor(std::move(llamada.sumidero));
    auto d = datos(llamada.ventana);
    if (!d) {
        respondedor.rechazar("current webview is not a WebviewWindow");
        return;
    }
    // Nothing is dispatched before this check, not even the shell's own commands. It must also
    // come before the moves below, which empty the command and the address.
    if (!acceso->permitido(Llamada{llamada.comando, d->etiqueta, d->etiqueta, llamada.direccion,
                                   llamada.origen})) {
        respondedor.rechazar(texto_no_permitido(llamada.comando));
        return;
    }
    Invocacion inv(std::move(llamada.comando), std::move(llamada.carga), d->etiqueta, d->etiqueta,
                   std::move(llamada.direccion), respondedor, std::move(llamada.cabeceras));
    inv.enlazar(shared_from_this(), d->id);
    const std::string& comando = inv.comando();

    if (const auto propia = std::ranges::find(kOrdenesPropias, comando, &OrdenPropia::nombre);
        propia != kOrdenesPropias.end()) {
        (this->*propia->manejar)(inv, *d, llamada.documento);
        return;
    }
    // An unmatched "plugin:" command is answered as not found here, so the program's handler does
    // not see that prefix.
    if (comando.starts_with("plugin:") || !manejador_invocacion) {
        respondedor.rechazar(texto_no_encontrado(comando));
        return;
    }
    // A copy, because `comando` refers into `inv`, which is moved into the handler on the next
    // line.
    std::string nombre = comando;
    // A handler that returns false may already have answered; the second test keeps the call from
    // being answered twice.
    if (!manejador_invocacion(std::move(inv)) && !respondedor.respondido()) {
        respondedor.rechazar(texto_no_encontrado(nombre));
    }
}

void Nucleo::al_elegir_menu(const EventoMenu& evento) {
    std::vector<AlEventoMenu> lista;
    {
        // The menu listeners share the plug-ins' mutex. Copying them lets a listener register
        // another while the loop runs.
        std::scoped_lock bloqueo(mutex_complementos);
        lista = al_menu;
    }
    App a = app();
    for (auto& h : lista) h(a, evento);
}

void Nucleo::al_evento_bandeja(IdBandeja id, const EventoBandeja& evento) {
    std::shared_ptr<DatosBandeja> b;
    {
        // Trays are guarded by the windows' mutex. The shared pointer keeps the tray's data alive
        // while its hook runs unlocked.
        std::scoped_lock bloqueo(mutex_ventanas);
        auto it = bandejas.find(id);
        if (it == bandejas.end()) return;
        b = it->second;
    }
    if (b->al_icono) {
        App a = app();
        b->al_icono(a, evento);
    }
}

Res<RecursoServido> Nucleo::servir_local(const std::string& ruta) {
    // A program built without resources gets an error for each route, not a null dereference.
    if (!contexto.recursos) return std::unexpected(std::string("no embedded assets"));
    return contexto.recursos->servir(ruta);
}

}  // namespace detalle

}  // namespace tirk::armazon

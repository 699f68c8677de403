/*
 * Carries out the calls made on an application handle against the one core that its copies share.
 * Look-ups of states, plug-ins, windows and trays read the core under a lock on the calling
 * thread, while monitors, images and menus are handled on the main thread as the caller waits. An
 * event has its name checked and, for a single window, its label turned into an id; it is then
 * delivered at once on the main thread or posted there from another. A posted delivery reports
 * through a continuation if the sender gave a callback, and through the log otherwise.
 */
#include "plataforma/armazon/app.hpp"

#include <cxxabi.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

namespace detalle {

std::string nombre_tipo(const std::type_info& tipo) {
    int estado = 0;
    char* nombre = abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado);
    // The name is copied before the buffer is freed. When demangling fails, the raw name is used
    // and free gets a null pointer, which it accepts.
    std::string r = (estado == 0 && nombre != nullptr) ? nombre : tipo.name();
    std::free(nombre);  // NOLINT: allocated by the demangler with malloc
    return r;
}

}  // namespace detalle

App::App(std::shared_ptr<detalle::Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

int App::ejecutar(ManejadorEjecucion manejador) {
    preparar_ejecucion(std::move(manejador));
    const int codigo = nucleo_->motor->ejecutar();
    // A loop that ended without an exit request still owes the exit event.
    if (!nucleo_->saliendo.exchange(true)) {
        // The exchange both tests and sets the flag, so if an exit was already under way before
        // the loop returned, the event is not sent a second time from here.
        nucleo_->evento_ejecucion(EventoEjecucion::salida(codigo));
    }
    return codigo;
}

void App::preparar_ejecucion(ManejadorEjecucion manejador) {
    // Stored without a lock, so the handler has to be in place before the loop starts; ejecutar
    // keeps that order.
    nucleo_->manejador_ejecucion = std::move(manejador);
}

void App::salir(int codigo) const {
    // The job holds its own reference to the core, so the core outlives this handle until the job
    // has run or been dropped.
    auto n = nucleo_;
    if (!n->motor->publicar([n, codigo] { n->pedir_salida(codigo); })) {
        log::warn(detalle::kObjetivoApp, "exit({}) asked after the event loop ended", codigo);
    }
}

void App::reiniciar() const {
    auto n = nucleo_;
    auto reinicio = [n] {
        n->pedir_salida(kCodigoReinicio);
        n->motor->reiniciar_proceso();
    };
    if (n->motor->es_hilo_principal()) reinicio();
    // Off the main thread the whole sequence is posted. If the loop takes no more jobs, nobody is
    // left to handle an exit request, so the process is restarted directly from this thread.
    if (!n->motor->publicar(reinicio)) n->motor->reiniciar_proceso();
    // The main thread restarts the process; this thread only waits for the end.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Hecho App::en_hilo_principal(std::function<void()> trabajo) const {
    // The job goes through the queue even when the caller is already on the main thread;
    // en_hilo_principal_y_esperar is the form that runs it at once there.
    if (!nucleo_->motor->publicar(std::move(trabajo))) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

bool App::es_hilo_principal() const { return nucleo_->motor->es_hilo_principal(); }

const Configuracion& App::configuracion() const { return nucleo_->contexto.configuracion; }
const InfoPaquete& App::info_paquete() const { return nucleo_->contexto.paquete; }

Res<std::filesystem::path> App::carpeta_datos() const {
    const auto& base = nucleo_->carpetas.datos_roaming;
    if (!base) return std::unexpected(std::string("unknown path"));
    // With the base folder "/d" and the identifier "chat.tirk.cliente.desktop" this gives
    // "/d/chat.tirk.cliente.desktop". The path is only put together here; the folder is not
    // created.
    return *base / configuracion().identificador;
}

Res<std::filesystem::path> App::carpeta_datos_locales() const {
    const auto& base = nucleo_->carpetas.datos_locales;
    if (!base) return std::unexpected(std::string("unknown path"));
    return *base / configuracion().identificador;
}

Res<std::filesystem::path> App::carpeta_registros() const {
    auto carpeta = carpeta_datos_locales();
    // Appends only when there is a folder; an error from carpeta_datos_locales is passed on
    // unchanged.
    if (carpeta) *carpeta /= "logs";
    return carpeta;
}

const std::shared_ptr<sistema::Sistema>& App::sistema() const { return nucleo_->sistema; }

void* App::buscar_estado(std::type_index tipo) const {
    // The lock covers the look-up, not the use of the pointer. The pointer remains usable because
    // the core owns the state and poner_estado does not replace an entry; the state must do its
    // own locking.
    std::shared_lock bloqueo(nucleo_->mutex_estados);
    auto it = nucleo_->estados.find(tipo);
    return it == nucleo_->estados.end() ? nullptr : it->second.get();
}

bool App::poner_estado(std::type_index tipo, std::shared_ptr<void> valor) const {
    std::unique_lock bloqueo(nucleo_->mutex_estados);
    // try_emplace leaves an existing entry alone and answers false. By then gestionar has already
    // constructed the new state, so a second call for the same type still runs that type's
    // constructor and destructor.
    return nucleo_->estados.try_emplace(tipo, std::move(valor)).second;
}

void App::estado_ausente(const std::string& nombre) const {
    fallo_fatal("state() called before manage() for " + nombre);
}

std::vector<std::shared_ptr<Complemento>> App::lista_complementos() const {
    std::scoped_lock bloqueo(nucleo_->mutex_complementos);
    // Returns a copy of the list, so the caller can walk it without the lock and the plug-ins in
    // it stay alive meanwhile.
    return nucleo_->complementos;
}

Hecho App::agregar_complemento(std::shared_ptr<Complemento> complemento) const {
    if (!complemento) return std::unexpected(std::string("no plug-in"));
    {
        std::scoped_lock bloqueo(nucleo_->mutex_complementos);
        for (auto& c : nucleo_->complementos) {
            if (c->nombre() == complemento->nombre()) {
                return std::unexpected(
                    fmt::format("plugin {} is already registered", complemento->nombre()));
            }
        }
        // The plug-in is listed before it is started, so complemento<T>() can already find it
        // while iniciar runs, and a second one of the same name is refused during that time too.
        nucleo_->complementos.push_back(complemento);
    }
    App a = *this;
    // Runs with the lock released, because a plug-in that calls complemento() or al_evento_menu()
    // while starting needs the same mutex.
    if (auto r = complemento->iniciar(a); !r) {
        std::scoped_lock bloqueo(nucleo_->mutex_complementos);
        // Undoes the registration by pointer, so the name is free for another attempt after a
        // failed start.
        std::erase(nucleo_->complementos, complemento);
        return std::unexpected(fmt::format("plugin {}: {}", complemento->nombre(), r.error()));
    }
    return {};
}

Hecho App::agregar_capacidad(const Capacidad& capacidad) const {
    return nucleo_->acceso->agregar(capacidad);
}

const ControlAcceso& App::acceso() const { return *nucleo_->acceso; }

std::optional<Ventana> App::ventana(std::string_view etiqueta) const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    auto it = nucleo_->por_etiqueta.find(etiqueta);
    if (it == nucleo_->por_etiqueta.end()) return std::nullopt;
    // The handle carries the id and label found now; the window may close as soon as the lock is
    // released, so later steps must cope with its absence.
    return Ventana(nucleo_, it->second, std::string(etiqueta));
}

std::vector<Ventana> App::ventanas() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    std::vector<Ventana> r;
    for (auto& [id, d] : nucleo_->ventanas) r.emplace_back(nucleo_, id, d->etiqueta);
    return r;
}

namespace {

void avisar_no_entregado(std::string_view evento, IdVentana id, const std::string& error) {
    log::warn(detalle::kObjetivoApp, "event {} not delivered to window {}: {}", evento, id, error);
}

Hecho ventana_ausente(std::string_view etiqueta) {
    return std::unexpected(fmt::format("window `{}` not found", etiqueta));
}

Hecho sin_oyente(std::string_view evento, std::string_view etiqueta) {
    return std::unexpected(
        fmt::format("no listener for event `{}` in window `{}`", evento, etiqueta));
}

// A payload, and the same with the sender's key order when the page contract fixes one.
struct CargaEvento {
    Json valor;
    std::optional<JsonOrdenado> en_orden;
};

// Delivers one event to the window `solo`, or to every window, on the main thread. A page that
// has no listener for the event hears nothing, which is no delivery: a single window's sender is
// told, as it is of the window's refusal and of its absence (it may have closed since the sender
// looked it up), so that its error path runs; a broadcast passes over such a page without a
// word, since most pages listen for only some events, and logs each real refusal.
Hecho entregar_ahora(const detalle::Nucleo& n, std::optional<IdVentana> solo,
                     std::string_view etiqueta, const std::string& evento,
                     const CargaEvento& carga) {
    // The events are gathered under the lock and sent after it is released, so that code reached
    // from a delivery can look up windows, which takes the same mutex.
    std::vector<std::pair<IdVentana, EventoPagina>> envios;
    {
        std::scoped_lock bloqueo(n.mutex_ventanas);
        for (auto& [id, d] : n.ventanas) {
            if (solo && *solo != id) continue;
            EventoPagina e{evento, carga.valor, {}, carga.en_orden};
            // Only the ids of the document speaking now: another's would name listeners of its
            // own, or none, in this one.
            if (auto o = d->oyentes.find(evento); o != d->oyentes.end()) {
                for (const auto& oyente : o->second) {
                    // For example, if the window shows document 3 and the listeners are id 7 of
                    // document 2 and id 9 of document 3, only 9 is put in the event.
                    if (oyente.documento == d->documento) e.oyentes.push_back(oyente.id);
                }
            }
            // A window without a matching listener is still included, with an empty list; it is
            // the back end's answer that decides whether nobody was listening.
            envios.emplace_back(id, std::move(e));
        }
    }
    // An empty list is an error only for a single window. A broadcast with no windows open falls
    // through the loop and succeeds.
    if (solo && envios.empty()) return ventana_ausente(etiqueta);
    for (auto& [id, e] : envios) {
        auto r = n.motor->entregar_evento(id, e);
        if (!r) {
            // A single target ends at its first failure, while a broadcast logs it and goes on, so
            // one refusing window does not keep the event from the rest.
            if (solo) return std::unexpected(r.error());
            avisar_no_entregado(e.nombre, id, r.error());
        } else if (*r == Entrega::SinOyentes && solo) {
            return sin_oyente(evento, etiqueta);
        }
    }
    return {};
}

// Hands the result of a posted delivery to its sender once: the delivery's own, or the loop's
// end when the job is dropped unrun.
struct Continuacion {
    std::function<void(Hecho)> al_terminar;
    void terminar(Hecho r) {
        // The callback is taken out before it is called, so a later terminar, including the
        // destructor's, finds nothing to call. An empty callback is passed over as well.
        if (auto f = std::exchange(al_terminar, nullptr)) f(std::move(r));
    }
    // Runs when the last shared reference goes. If a posted job is destroyed unrun, this is what
    // tells the sender, on whichever thread dropped the job.
    ~Continuacion() { terminar(std::unexpected(std::string("the event loop ended first"))); }
};

Hecho entregar(const std::shared_ptr<detalle::Nucleo>& n, std::optional<IdVentana> solo,
               std::string etiqueta, std::string evento, CargaEvento carga,
               std::shared_ptr<Continuacion> continuacion) {
    if (n->motor->es_hilo_principal()) {
        auto r = entregar_ahora(*n, solo, etiqueta, evento, carga);
        if (continuacion) continuacion->terminar(r);
        return r;
    }
    // The continuation is copied into the job, not moved: the reference kept here stops the
    // destructor from answering first if posting fails, so the sender gets "the event loop is
    // gone" from the code below.
    auto trabajo = [n, solo, etiqueta = std::move(etiqueta), evento = std::move(evento),
                    carga = std::move(carga), continuacion] {
        auto r = entregar_ahora(*n, solo, etiqueta, evento, carga);
        if (continuacion) {
            continuacion->terminar(std::move(r));
        } else if (!r) {
            // Nobody waits for this delivery: a refusal is only logged.
            avisar_no_entregado(evento, solo.value_or(0), r.error());
        }
    };
    if (!n->motor->publicar(std::move(trabajo))) {
        Hecho r = std::unexpected(std::string("the event loop is gone"));
        if (continuacion) continuacion->terminar(r);
        return r;
    }
    return {};
}

}  // namespace

Hecho App::emitir_a(std::string_view etiqueta, std::string_view evento, Json carga) const {
    if (!detalle::nombre_de_evento_valido(evento)) return detalle::evento_invalido(evento);
    auto v = ventana(etiqueta);
    // From here the delivery goes by id. If the window closes before a posted job runs,
    // entregar_ahora reports it absent, and a newer window with the same label but another id does
    // not receive the event.
    if (!v) return ventana_ausente(etiqueta);
    return entregar(nucleo_, v->id(), std::string(etiqueta), std::string(evento),
                    {std::move(carga), std::nullopt}, nullptr);
}

namespace {

void emitir_con_continuacion(const App& app, const std::shared_ptr<detalle::Nucleo>& nucleo,
                             std::string_view etiqueta, std::string_view evento, CargaEvento carga,
                             std::function<void(Hecho)> al_terminar) {
    // Created before the checks, so that a bad name, an absent window and a delivery all answer
    // through the same object.
    auto continuacion = std::make_shared<Continuacion>(std::move(al_terminar));
    if (!detalle::nombre_de_evento_valido(evento)) {
        continuacion->terminar(detalle::evento_invalido(evento));
        return;
    }
    auto v = app.ventana(etiqueta);
    if (!v) {
        continuacion->terminar(ventana_ausente(etiqueta));
        return;
    }
    // The returned result is dropped on purpose: entregar has given it to the continuation, or the
    // posted job will.
    static_cast<void>(entregar(nucleo, v->id(), std::string(etiqueta), std::string(evento),
                               std::move(carga), std::move(continuacion)));
}

}  // namespace

void App::emitir_a(std::string_view etiqueta, std::string_view evento, Json carga,
                   std::function<void(Hecho)> al_terminar) const {
    emitir_con_continuacion(*this, nucleo_, etiqueta, evento, {std::move(carga), std::nullopt},
                            std::move(al_terminar));
}

void App::emitir_ordenado_a(std::string_view etiqueta, std::string_view evento, JsonOrdenado carga,
                            std::function<void(Hecho)> al_terminar) const {
    // Listeners inside the process read the plain value; only the page's copy keeps the order.
    Json valor = Json::parse(carga.dump());
    // The plain copy has to be made before the ordered payload is moved into the second member.
    emitir_con_continuacion(*this, nucleo_, etiqueta, evento, {std::move(valor), std::move(carga)},
                            std::move(al_terminar));
}

Hecho App::emitir(std::string_view evento, Json carga) const {
    if (!detalle::nombre_de_evento_valido(evento)) return detalle::evento_invalido(evento);
    return entregar(nucleo_, std::nullopt, {}, std::string(evento),
                    {std::move(carga), std::nullopt}, nullptr);
}

Res<std::optional<Monitor>> App::monitor_principal() const {
    return detalle::esperar_en_principal(*nucleo_,
                                         [&] { return nucleo_->motor->monitor_principal(); });
}

Res<std::vector<Monitor>> App::monitores() const {
    return detalle::esperar_en_principal(*nucleo_, [&] { return nucleo_->motor->monitores(); });
}

Res<std::optional<Monitor>> App::monitor_en(PosicionLogica punto) const {
    // The lambda borrows the argument and this handle by reference, so it relies on the wait not
    // ending while the job could still run.
    return detalle::esperar_en_principal(*nucleo_,
                                         [&] { return nucleo_->motor->monitor_en(punto); });
}

Res<Imagen> App::decodificar_imagen(std::span<const std::uint8_t> bytes) const {
    return detalle::esperar_en_principal(*nucleo_,
                                         [&] { return nucleo_->motor->decodificar_imagen(bytes); });
}

Res<std::optional<Imagen>> App::icono_predeterminado() const {
    // Envuelta is for work that returns a plain value: it puts the Res around the answer, so that
    // a failure to reach the main thread can be reported too.
    return detalle::esperar_en_principal<detalle::Respuesta::Envuelta>(
        *nucleo_, [&] { return nucleo_->motor->icono_predeterminado(); });
}

std::optional<Menu> App::menu() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    return nucleo_->menu_app;
}

Hecho App::fijar_menu(Menu menu) const {
    return detalle::esperar_en_principal(*nucleo_, [&] {
        // The items are tied to the core before the back end receives the menu. The menu is stored
        // only once the back end has accepted it, so after a refusal menu() still gives the
        // previous one.
        detalle::enlazar_menu(menu.raiz(), nucleo_);
        auto r = nucleo_->motor->fijar_menu_app(menu);
        if (r) {
            std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
            nucleo_->menu_app = menu;
        }
        return r;
    });
}

Hecho App::quitar_menu() const {
    return detalle::esperar_en_principal(*nucleo_, [&] {
        // An empty optional asks the back end for no menu; the stored one is forgotten only if
        // that succeeds.
        auto r = nucleo_->motor->fijar_menu_app(std::nullopt);
        if (r) {
            std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
            nucleo_->menu_app.reset();
        }
        return r;
    });
}

void App::al_evento_menu(AlEventoMenu manejador) const {
    std::scoped_lock bloqueo(nucleo_->mutex_complementos);
    // The core owns the handler from now on, so one that captures an App would keep the core
    // alive; it should hold an AppDebil instead. The list shares its mutex with the plug-ins.
    nucleo_->al_menu.push_back(std::move(manejador));
}

std::optional<Bandeja> App::bandeja_por_id(std::string_view id) const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    // Trays are keyed by an internal id, so the public one is found by walking them all; if two
    // share it, the first met is returned.
    for (auto& [interno, b] : nucleo_->bandejas) {
        if (b->descripcion.id == id) return Bandeja(nucleo_, interno, b->descripcion.id);
    }
    return std::nullopt;
}

}  // namespace tirk::armazon

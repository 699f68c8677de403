#include "plataforma/armazon/app.hpp"

#include <cxxabi.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

namespace {

constexpr std::string_view kObjetivo = "tirk_shell::app";

std::string sin_ventana(IdVentana id) { return fmt::format("window {} not found", id); }

bool nombre_de_evento_valido(std::string_view nombre) {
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

}  // namespace

namespace detalle {

std::string nombre_tipo(const std::type_info& tipo) {
    int estado = 0;
    char* nombre = abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado);
    std::string r = (estado == 0 && nombre != nullptr) ? nombre : tipo.name();
    std::free(nombre);  // NOLINT: allocated by the demangler with malloc
    return r;
}

// ---- The core ---------------------------------------------------------------------------------

std::shared_ptr<DatosVentana> Nucleo::datos(IdVentana id) const {
    std::scoped_lock bloqueo(mutex_ventanas);
    auto it = ventanas.find(id);
    return it == ventanas.end() ? nullptr : it->second;
}

Hecho Nucleo::en_principal(const std::function<void()>& trabajo) {
    if (motor->es_hilo_principal()) {
        trabajo();
        return {};
    }
    // The job may be dropped unrun when the loop ends; its last copy then says so, so that the
    // caller never waits for ever.
    struct Aviso {
        std::promise<bool> promesa;
        bool hecho = false;
        ~Aviso() {
            if (!hecho) promesa.set_value(false);
        }
    };
    auto aviso = std::make_shared<Aviso>();
    auto futuro = aviso->promesa.get_future();
    if (!motor->publicar([aviso, &trabajo] {
            trabajo();
            aviso->hecho = true;
            aviso->promesa.set_value(true);
        })) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    aviso.reset();
    if (!futuro.get()) return std::unexpected(std::string("the event loop ended first"));
    return {};
}

void Nucleo::evento_ejecucion(const EventoEjecucion& evento) {
    std::vector<std::shared_ptr<Complemento>> lista;
    {
        std::scoped_lock bloqueo(mutex_complementos);
        lista = complementos;
    }
    App a = app();
    for (auto& c : lista) c->al_evento(a, evento);
    if (manejador_ejecucion) manejador_ejecucion(a, evento);
}

void Nucleo::al_listo() {
    if (listo.exchange(true)) return;
    if (preparar) {
        App a = app();
        if (auto r = preparar(a); !r) fallo_fatal("Failed to setup app: " + r.error());
    }
    evento_ejecucion(EventoEjecucion::listo());
}

void Nucleo::pedir_salida(std::optional<int> codigo) {
    if (saliendo.load()) return;
    auto pedida = EventoEjecucion::salida_pedida(codigo);
    evento_ejecucion(pedida);
    if (pedida.prevenida()) {
        if (codigo != kCodigoReinicio) return;
        log::warn(kObjetivo, "a restart cannot be prevented");
    }
    if (saliendo.exchange(true)) return;
    const int final = codigo.value_or(0);
    motor->terminar(final);
    evento_ejecucion(EventoEjecucion::salida(final));
}

void Nucleo::al_pedir_salida(std::optional<int> codigo) { pedir_salida(codigo); }

void Nucleo::ventana_destruida(IdVentana id) {
    std::shared_ptr<DatosVentana> d;
    bool ninguna = false;
    {
        std::scoped_lock bloqueo(mutex_ventanas);
        auto it = ventanas.find(id);
        if (it == ventanas.end()) return;
        d = it->second;
        ventanas.erase(it);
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
        if (*cierre->prevenido) return;
        if (auto r = motor->pedir(id, peticion::Destruir{}); !r) {
            log::warn(kObjetivo, "could not destroy window {}: {}", d->etiqueta, r.error());
            return;
        }
        ventana_destruida(id);
    }
}

void Nucleo::al_cargar_pagina(IdVentana id, const CargaPagina& carga) {
    auto d = datos(id);
    if (!d) return;
    if (carga.fase == FaseCarga::Iniciada) {
        // A new document: the old page's listeners went with it.
        std::scoped_lock bloqueo(mutex_ventanas);
        d->oyentes.clear();
    }
    if (d->al_cargar) {
        Ventana v(shared_from_this(), id, d->etiqueta);
        d->al_cargar(v, carga);
    }
}

bool Nucleo::al_navegar(IdVentana id, const std::string& direccion) {
    auto d = datos(id);
    if (!d) return false;
    return !d->al_navegar || d->al_navegar(direccion);
}

bool Nucleo::al_ventana_nueva(IdVentana id, const std::string& direccion) {
    auto d = datos(id);
    // Without a handler of its own a web view never opens windows behind the program's back.
    if (!d || !d->al_ventana_nueva) return false;
    return d->al_ventana_nueva(direccion);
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
    if (!d->al_descargar) return true;
    Ventana v(shared_from_this(), id, d->etiqueta);
    return d->al_descargar(v, evento);
}

void Nucleo::al_fallar_proceso(IdVentana id, const FalloProceso& fallo) {
    auto d = datos(id);
    if (!d) return;
    auto manejadores = d->al_fallo;
    for (auto& h : manejadores) h(fallo);
}

void Nucleo::al_invocar(LlamadaPagina llamada) {
    Respondedor respondedor(std::move(llamada.sumidero));
    auto d = datos(llamada.ventana);
    if (!d) {
        respondedor.rechazar("current webview is not a WebviewWindow");
        return;
    }
    if (!acceso->permitido(Llamada{llamada.comando, d->etiqueta, d->etiqueta, llamada.direccion})) {
        respondedor.rechazar(texto_no_permitido(llamada.comando));
        return;
    }
    Invocacion inv(std::move(llamada.comando), std::move(llamada.carga), d->etiqueta, d->etiqueta,
                   std::move(llamada.direccion), respondedor);
    inv.enlazar(shared_from_this(), d->id);
    const std::string& comando = inv.comando();

    if (comando == kComandoEscuchar || comando == kComandoDejarDeEscuchar) {
        auto evento = inv.texto("event");
        if (!evento) {
            respondedor.rechazar(evento.error());
            return;
        }
        if (!nombre_de_evento_valido(*evento)) {
            respondedor.rechazar(evento_invalido(*evento).error());
            return;
        }
        auto oyente = inv.sin_signo_32(comando == kComandoEscuchar ? "handler" : "eventId");
        if (!oyente) {
            respondedor.rechazar(oyente.error());
            return;
        }
        {
            std::scoped_lock bloqueo(mutex_ventanas);
            auto& lista = d->oyentes[*evento];
            if (comando == kComandoEscuchar) {
                if (std::ranges::find(lista, *oyente) == lista.end()) lista.push_back(*oyente);
            } else {
                std::erase(lista, *oyente);
                if (lista.empty()) d->oyentes.erase(*evento);
            }
        }
        respondedor.resolver(comando == kComandoEscuchar ? Json(*oyente) : Json(nullptr));
        return;
    }
    if (comando == kComandoArrastrar || comando == kComandoAlternarMaximizado) {
        if (comando == kComandoAlternarMaximizado) {
            // A window the user cannot resize is not maximized by a double click either.
            auto r = motor->consultar(d->id, Consulta::Redimensionable);
            if (r && std::holds_alternative<bool>(*r) && !std::get<bool>(*r)) {
                respondedor.resolver(nullptr);
                return;
            }
        }
        auto r = comando == kComandoArrastrar ? motor->pedir(d->id, peticion::EmpezarArrastre{})
                                              : motor->pedir(d->id, peticion::AlternarMaximizado{});
        if (r) {
            respondedor.resolver(nullptr);
        } else {
            respondedor.rechazar(r.error());
        }
        return;
    }
    if (comando.starts_with("plugin:") || !manejador_invocacion) {
        respondedor.rechazar(texto_no_encontrado(comando));
        return;
    }
    std::string nombre = comando;
    if (!manejador_invocacion(std::move(inv)) && !respondedor.respondido()) {
        respondedor.rechazar(texto_no_encontrado(nombre));
    }
}

void Nucleo::al_elegir_menu(const EventoMenu& evento) {
    std::vector<AlEventoMenu> lista;
    {
        std::scoped_lock bloqueo(mutex_complementos);
        lista = al_menu;
    }
    App a = app();
    for (auto& h : lista) h(a, evento);
}

void Nucleo::al_evento_bandeja(IdBandeja id, const EventoBandeja& evento) {
    std::shared_ptr<DatosBandeja> b;
    {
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
    if (!contexto.recursos) return std::unexpected(std::string("no embedded assets"));
    return contexto.recursos->servir(ruta);
}

Hecho notificar_menu(const std::shared_ptr<NodoMenu>& nodo) {
    std::shared_ptr<Nucleo> app;
    {
        std::scoped_lock bloqueo(mutex_menus());
        app = nodo->app.lock();
    }
    if (!app) return {};
    Hecho resultado;
    auto envio = app->en_principal([&] { resultado = app->motor->menu_cambiado(nodo); });
    if (!envio) return envio;
    return resultado;
}

}  // namespace detalle

// ---- App ----------------------------------------------------------------------------------------

App::App(std::shared_ptr<detalle::Nucleo> nucleo) : nucleo_(std::move(nucleo)) {}

int App::ejecutar(ManejadorEjecucion manejador) {
    preparar_ejecucion(std::move(manejador));
    const int codigo = nucleo_->motor->ejecutar();
    // A loop that ended without an exit request still owes the exit event.
    if (!nucleo_->saliendo.exchange(true)) {
        nucleo_->evento_ejecucion(EventoEjecucion::salida(codigo));
    }
    return codigo;
}

void App::preparar_ejecucion(ManejadorEjecucion manejador) {
    nucleo_->manejador_ejecucion = std::move(manejador);
}

void App::salir(int codigo) const {
    auto n = nucleo_;
    if (!n->motor->publicar([n, codigo] { n->pedir_salida(codigo); })) {
        log::warn(kObjetivo, "exit({}) asked after the event loop ended", codigo);
    }
}

void App::reiniciar() const {
    auto n = nucleo_;
    auto reinicio = [n] {
        n->pedir_salida(kCodigoReinicio);
        n->motor->reiniciar_proceso();
    };
    if (n->motor->es_hilo_principal()) reinicio();
    if (!n->motor->publicar(reinicio)) n->motor->reiniciar_proceso();
    // The main thread restarts the process; this thread only waits for the end.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

Hecho App::en_hilo_principal(std::function<void()> trabajo) const {
    if (!nucleo_->motor->publicar(std::move(trabajo))) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

bool App::es_hilo_principal() const { return nucleo_->motor->es_hilo_principal(); }

Hecho App::publicar_y_esperar(std::function<void()> trabajo) const {
    return nucleo_->en_principal(trabajo);
}

const Configuracion& App::configuracion() const { return nucleo_->contexto.configuracion; }
const InfoPaquete& App::info_paquete() const { return nucleo_->contexto.paquete; }

Res<std::filesystem::path> App::carpeta_datos() const {
    const auto& base = nucleo_->carpetas.datos_roaming;
    if (!base) return std::unexpected(std::string("unknown path"));
    return *base / configuracion().identificador;
}

Res<std::filesystem::path> App::carpeta_registros() const {
    const auto& base = nucleo_->carpetas.datos_locales;
    if (!base) return std::unexpected(std::string("unknown path"));
    return *base / configuracion().identificador / "logs";
}

const std::shared_ptr<sistema::Sistema>& App::sistema() const { return nucleo_->sistema; }

void* App::buscar_estado(std::type_index tipo) const {
    std::shared_lock bloqueo(nucleo_->mutex_estados);
    auto it = nucleo_->estados.find(tipo);
    return it == nucleo_->estados.end() ? nullptr : it->second.get();
}

bool App::poner_estado(std::type_index tipo, std::shared_ptr<void> valor) const {
    std::unique_lock bloqueo(nucleo_->mutex_estados);
    return nucleo_->estados.try_emplace(tipo, std::move(valor)).second;
}

void App::estado_ausente(const std::string& nombre) const {
    fallo_fatal("state() called before manage() for " + nombre);
}

std::vector<std::shared_ptr<Complemento>> App::lista_complementos() const {
    std::scoped_lock bloqueo(nucleo_->mutex_complementos);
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
        nucleo_->complementos.push_back(complemento);
    }
    App a = *this;
    if (auto r = complemento->iniciar(a); !r) {
        std::scoped_lock bloqueo(nucleo_->mutex_complementos);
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
    return Ventana(nucleo_, it->second, std::string(etiqueta));
}

std::vector<Ventana> App::ventanas() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    std::vector<Ventana> r;
    for (auto& [id, d] : nucleo_->ventanas) r.emplace_back(nucleo_, id, d->etiqueta);
    return r;
}

namespace {

// Delivers one event on the main thread to the windows chosen by `ids` (all when empty).
Hecho entregar(const std::shared_ptr<detalle::Nucleo>& n, std::optional<IdVentana> solo,
               std::string evento, Json carga) {
    auto trabajo = [n, solo, evento = std::move(evento), carga = std::move(carga)] {
        std::vector<std::pair<IdVentana, EventoPagina>> envios;
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            for (auto& [id, d] : n->ventanas) {
                if (solo && *solo != id) continue;
                EventoPagina e{evento, carga, {}};
                if (auto o = d->oyentes.find(evento); o != d->oyentes.end()) e.oyentes = o->second;
                envios.emplace_back(id, std::move(e));
            }
        }
        for (auto& [id, e] : envios) {
            if (auto r = n->motor->entregar_evento(id, e); !r) {
                log::warn(kObjetivo, "event {} not delivered to window {}: {}", e.nombre, id,
                          r.error());
            }
        }
    };
    if (n->motor->es_hilo_principal()) {
        trabajo();
        return {};
    }
    if (!n->motor->publicar(std::move(trabajo))) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

}  // namespace

Hecho App::emitir_a(std::string_view etiqueta, std::string_view evento, Json carga) const {
    if (!nombre_de_evento_valido(evento)) return evento_invalido(evento);
    auto v = ventana(etiqueta);
    if (!v) return {};
    return entregar(nucleo_, v->id(), std::string(evento), std::move(carga));
}

Hecho App::emitir(std::string_view evento, Json carga) const {
    if (!nombre_de_evento_valido(evento)) return evento_invalido(evento);
    return entregar(nucleo_, std::nullopt, std::string(evento), std::move(carga));
}

Res<std::optional<Monitor>> App::monitor_principal() const {
    Res<std::optional<Monitor>> r = std::unexpected(std::string("no answer"));
    if (auto e = nucleo_->en_principal([&] { r = nucleo_->motor->monitor_principal(); }); !e) {
        return std::unexpected(e.error());
    }
    return r;
}

Res<std::vector<Monitor>> App::monitores() const {
    Res<std::vector<Monitor>> r = std::unexpected(std::string("no answer"));
    if (auto e = nucleo_->en_principal([&] { r = nucleo_->motor->monitores(); }); !e) {
        return std::unexpected(e.error());
    }
    return r;
}

std::optional<Menu> App::menu() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    return nucleo_->menu_app;
}

Hecho App::fijar_menu(Menu menu) const {
    Hecho r;
    auto e = nucleo_->en_principal([&] {
        detalle::enlazar_menu(menu.raiz(), nucleo_);
        r = nucleo_->motor->fijar_menu_app(menu);
        if (r) {
            std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
            nucleo_->menu_app = menu;
        }
    });
    if (!e) return e;
    return r;
}

Hecho App::quitar_menu() const {
    Hecho r;
    auto e = nucleo_->en_principal([&] {
        r = nucleo_->motor->fijar_menu_app(std::nullopt);
        if (r) {
            std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
            nucleo_->menu_app.reset();
        }
    });
    if (!e) return e;
    return r;
}

void App::al_evento_menu(AlEventoMenu manejador) const {
    std::scoped_lock bloqueo(nucleo_->mutex_complementos);
    nucleo_->al_menu.push_back(std::move(manejador));
}

std::optional<Bandeja> App::bandeja_por_id(std::string_view id) const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    for (auto& [interno, b] : nucleo_->bandejas) {
        if (b->descripcion.id == id) return Bandeja(nucleo_, interno, b->descripcion.id);
    }
    return std::nullopt;
}

// ---- Builder
// --------------------------------------------------------------------------------------

Constructor::Constructor() = default;

Constructor& Constructor::complemento(std::shared_ptr<Complemento> complemento) {
    complementos_.push_back(std::move(complemento));
    return *this;
}

Constructor& Constructor::manejador_invocacion(ManejadorInvocacion manejador) {
    manejador_ = std::move(manejador);
    return *this;
}

Constructor& Constructor::preparar(GanchoPreparar gancho) {
    preparar_ = std::move(gancho);
    return *this;
}

Constructor& Constructor::sistema(std::shared_ptr<sistema::Sistema> sistema) {
    sistema_ = std::move(sistema);
    return *this;
}

Constructor& Constructor::carpetas(CarpetasBase carpetas) {
    carpetas_ = std::move(carpetas);
    return *this;
}

Res<App> Constructor::construir(Contexto contexto, std::shared_ptr<Motor> motor) {
    if (!motor) return std::unexpected(std::string("no back end"));
    auto n = std::make_shared<detalle::Nucleo>();
    n->motor = std::move(motor);
    n->acceso = std::make_unique<ControlAcceso>(std::move(contexto.acceso));
    contexto.acceso = {};
    n->contexto = std::move(contexto);
    n->carpetas = carpetas_.value_or(CarpetasBase{});
    n->sistema = sistema_;
    n->manejador_invocacion = std::move(manejador_);
    n->preparar = std::move(preparar_);
    n->motor->conectar(*n);
    App app(n);
    for (auto& c : complementos_) {
        if (auto r = app.agregar_complemento(c); !r) return std::unexpected(r.error());
    }
    return app;
}

// ---- Windows
// --------------------------------------------------------------------------------------

Ventana::Ventana(std::shared_ptr<detalle::Nucleo> nucleo, IdVentana id, std::string etiqueta)
    : nucleo_(std::move(nucleo)), id_(id), etiqueta_(std::move(etiqueta)) {}

App Ventana::app() const { return App(nucleo_); }

bool Ventana::existe() const { return nucleo_->datos(id_) != nullptr; }

Hecho Ventana::pedir(Peticion peticion) {
    auto n = nucleo_;
    const IdVentana id = id_;
    if (std::holds_alternative<peticion::Cerrar>(peticion)) {
        // Posted even on the main thread: the caller finishes (and answers its page) first.
        if (!n->motor->publicar([n, id] {
                if (n->datos(id)) {
                    if (auto r = n->motor->pedir(id, peticion::Cerrar{}); !r) {
                        log::warn(kObjetivo, "close request for window {} failed: {}", id,
                                  r.error());
                    }
                }
            })) {
            return std::unexpected(std::string("the event loop is gone"));
        }
        return {};
    }
    const bool destruir = std::holds_alternative<peticion::Destruir>(peticion);
    if (n->motor->es_hilo_principal()) {
        if (!n->datos(id)) return std::unexpected(sin_ventana(id));
        auto r = n->motor->pedir(id, peticion);
        if (r && destruir) n->ventana_destruida(id);
        return r;
    }
    if (!n->motor->publicar([n, id, destruir, p = std::move(peticion)] {
            if (!n->datos(id)) return;
            auto r = n->motor->pedir(id, p);
            if (!r) {
                log::warn(kObjetivo, "request to window {} failed: {}", id, r.error());
            } else if (destruir) {
                n->ventana_destruida(id);
            }
        })) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

Hecho Ventana::mostrar() { return pedir(peticion::Mostrar{}); }
Hecho Ventana::ocultar() { return pedir(peticion::Ocultar{}); }
Hecho Ventana::minimizar() { return pedir(peticion::Minimizar{}); }
Hecho Ventana::desminimizar() { return pedir(peticion::Desminimizar{}); }
Hecho Ventana::maximizar() { return pedir(peticion::Maximizar{}); }
Hecho Ventana::desmaximizar() { return pedir(peticion::Desmaximizar{}); }
Hecho Ventana::enfocar() { return pedir(peticion::Enfocar{}); }
Hecho Ventana::cerrar() { return pedir(peticion::Cerrar{}); }
Hecho Ventana::destruir() { return pedir(peticion::Destruir{}); }
Hecho Ventana::fijar_pantalla_completa(bool activa) {
    return pedir(peticion::PantallaCompleta{activa});
}
Hecho Ventana::fijar_siempre_encima(bool activo) { return pedir(peticion::SiempreEncima{activo}); }
Hecho Ventana::fijar_saltar_barra_tareas(bool activo) {
    return pedir(peticion::SaltarBarraTareas{activo});
}
Hecho Ventana::fijar_titulo(std::string texto) { return pedir(peticion::Titulo{std::move(texto)}); }
Hecho Ventana::fijar_posicion(PosicionFisica posicion) {
    return pedir(peticion::Posicion{posicion});
}
Hecho Ventana::fijar_posicion_logica(PosicionLogica posicion) {
    return pedir(peticion::PosicionLogicaP{posicion});
}
Hecho Ventana::fijar_tamano_interior(TamanoLogico tamano) {
    return pedir(peticion::TamanoInterior{tamano});
}
Hecho Ventana::fijar_tamano_interior_fisico(TamanoFisico tamano) {
    return pedir(peticion::TamanoInteriorFisico{tamano});
}
Hecho Ventana::fijar_tamano_minimo(std::optional<TamanoLogico> tamano) {
    return pedir(peticion::TamanoMinimo{tamano});
}
Hecho Ventana::pedir_atencion(bool critica) { return pedir(peticion::Atencion{critica}); }
Hecho Ventana::fijar_decoraciones(bool activas) { return pedir(peticion::Decoraciones{activas}); }
Hecho Ventana::fijar_tema(std::optional<Tema> tema) { return pedir(peticion::FijarTema{tema}); }
Hecho Ventana::ocultar_menu() { return pedir(peticion::OcultarMenu{}); }
Hecho Ventana::fijar_zoom(double factor) { return pedir(peticion::Zoom{factor}); }
Hecho Ventana::navegar(std::string direccion) {
    return pedir(peticion::Navegar{std::move(direccion)});
}
Hecho Ventana::recargar() { return pedir(peticion::Recargar{}); }
Hecho Ventana::evaluar(std::string script) { return pedir(peticion::Evaluar{std::move(script)}); }
Hecho Ventana::fijar_icono_superpuesto(std::optional<Imagen> icono) {
    return pedir(peticion::IconoSuperpuesto{std::move(icono)});
}
Hecho Ventana::quitar_efectos() { return pedir(peticion::QuitarEfectos{}); }
Hecho Ventana::fijar_color_fondo(ColorRgba color) { return pedir(peticion::ColorFondo{color}); }
Hecho Ventana::fijar_color_fondo_webview(ColorRgba color) {
    return pedir(peticion::ColorFondoWebview{color});
}
Hecho Ventana::mostrar_menu_emergente(Menu menu, PosicionLogica posicion) {
    detalle::enlazar_menu(menu.raiz(), nucleo_);
    return pedir(peticion::MenuEmergente{std::move(menu), posicion});
}

Res<ValorConsulta> Ventana::consultar(Consulta consulta) const {
    Res<ValorConsulta> r = std::unexpected(std::string("no answer"));
    auto n = nucleo_;
    const IdVentana id = id_;
    auto e = n->en_principal([&] {
        if (!n->datos(id)) {
            r = std::unexpected(sin_ventana(id));
            return;
        }
        r = n->motor->consultar(id, consulta);
    });
    if (!e) return std::unexpected(e.error());
    return r;
}

namespace {

template <class T>
Res<T> como(Res<ValorConsulta> valor) {
    if (!valor) return std::unexpected(valor.error());
    if (auto* t = std::get_if<T>(&*valor)) return std::move(*t);
    return std::unexpected(std::string("the back end answered another kind of value"));
}

}  // namespace

Res<bool> Ventana::es_visible() const { return como<bool>(consultar(Consulta::Visible)); }
Res<bool> Ventana::esta_minimizada() const { return como<bool>(consultar(Consulta::Minimizada)); }
Res<bool> Ventana::esta_maximizada() const { return como<bool>(consultar(Consulta::Maximizada)); }
Res<bool> Ventana::esta_en_pantalla_completa() const {
    return como<bool>(consultar(Consulta::PantallaCompleta));
}
Res<bool> Ventana::esta_enfocada() const { return como<bool>(consultar(Consulta::Enfocada)); }
Res<bool> Ventana::esta_decorada() const { return como<bool>(consultar(Consulta::Decorada)); }
Res<bool> Ventana::es_redimensionable() const {
    return como<bool>(consultar(Consulta::Redimensionable));
}
Res<PosicionFisica> Ventana::posicion_exterior() const {
    return como<PosicionFisica>(consultar(Consulta::PosicionExterior));
}
Res<TamanoFisico> Ventana::tamano_exterior() const {
    return como<TamanoFisico>(consultar(Consulta::TamanoExterior));
}
Res<TamanoFisico> Ventana::tamano_interior() const {
    return como<TamanoFisico>(consultar(Consulta::TamanoInterior));
}
Res<double> Ventana::factor_escala() const { return como<double>(consultar(Consulta::Escala)); }
Res<std::optional<Monitor>> Ventana::monitor_actual() const {
    return como<std::optional<Monitor>>(consultar(Consulta::MonitorActual));
}
Res<std::string> Ventana::direccion() const {
    return como<std::string>(consultar(Consulta::Direccion));
}
Res<std::string> Ventana::titulo() const { return como<std::string>(consultar(Consulta::Titulo)); }

void Ventana::al_evento(AlEventoVentana manejador) {
    if (auto d = nucleo_->datos(id_)) {
        std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
        d->al_evento.push_back(std::move(manejador));
    }
}

Hecho Ventana::escuchar_fallo_proceso(AlFalloProceso manejador) {
    Hecho r;
    auto n = nucleo_;
    const IdVentana id = id_;
    auto e = n->en_principal([&] {
        auto d = n->datos(id);
        if (!d) {
            r = std::unexpected(sin_ventana(id));
            return;
        }
        r = n->motor->escuchar_fallo_proceso(id);
        if (r) d->al_fallo.push_back(std::move(manejador));
    });
    if (!e) return e;
    return r;
}

ConstructorVentana::ConstructorVentana(const App& app, std::string etiqueta, DestinoVentana destino)
    : nucleo_(app.nucleo()) {
    descripcion_.etiqueta = std::move(etiqueta);
    descripcion_.destino = std::move(destino);
}

#define TIRK_CAMPO(nombre, tipo, campo)                      \
    ConstructorVentana& ConstructorVentana::nombre(tipo v) { \
        descripcion_.campo = std::move(v);                   \
        return *this;                                        \
    }

TIRK_CAMPO(titulo, std::string, titulo)
TIRK_CAMPO(visible, bool, visible)
TIRK_CAMPO(enfocada, bool, enfocada)
TIRK_CAMPO(decoraciones, bool, decoraciones)
TIRK_CAMPO(sombra, bool, sombra)
TIRK_CAMPO(redimensionable, bool, redimensionable)
TIRK_CAMPO(minimizable, bool, minimizable)
TIRK_CAMPO(maximizable, bool, maximizable)
TIRK_CAMPO(cerrable, bool, cerrable)
TIRK_CAMPO(siempre_encima, bool, siempre_encima)
TIRK_CAMPO(saltar_barra_tareas, bool, saltar_barra_tareas)
TIRK_CAMPO(transparente, bool, transparente)
TIRK_CAMPO(arrastrar_soltar_nativo, bool, arrastrar_soltar_nativo)
TIRK_CAMPO(color_fondo, ColorRgba, color_fondo)
TIRK_CAMPO(color_fondo_webview, ColorRgba, color_fondo_webview)
TIRK_CAMPO(script_inicio, std::string, script_inicio)

#undef TIRK_CAMPO

ConstructorVentana& ConstructorVentana::tamano_interior(double ancho, double alto) {
    descripcion_.tamano_interior = TamanoLogico{ancho, alto};
    return *this;
}
ConstructorVentana& ConstructorVentana::tamano_minimo(double ancho, double alto) {
    descripcion_.tamano_minimo = TamanoLogico{ancho, alto};
    return *this;
}
ConstructorVentana& ConstructorVentana::posicion(double x, double y) {
    descripcion_.posicion = PosicionLogica{x, y};
    return *this;
}
ConstructorVentana& ConstructorVentana::al_cargar_pagina(AlCargarPagina manejador) {
    al_cargar_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_navegar(AlNavegar manejador) {
    al_navegar_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_ventana_nueva(AlVentanaNueva manejador) {
    al_ventana_nueva_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_cambiar_titulo(AlCambiarTitulo manejador) {
    al_titulo_ = std::move(manejador);
    return *this;
}
ConstructorVentana& ConstructorVentana::al_descargar(AlDescargar manejador) {
    al_descargar_ = std::move(manejador);
    return *this;
}

Res<Ventana> ConstructorVentana::construir() {
    auto n = nucleo_;
    Res<Ventana> r = std::unexpected(std::string("no answer"));
    auto e = n->en_principal([&] {
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            if (n->por_etiqueta.contains(descripcion_.etiqueta)) {
                r = std::unexpected(
                    fmt::format("a webview with label `{}` already exists", descripcion_.etiqueta));
                return;
            }
        }
        auto id = n->motor->crear_ventana(descripcion_);
        if (!id) {
            r = std::unexpected(id.error());
            return;
        }
        auto d = std::make_shared<detalle::DatosVentana>();
        d->id = *id;
        d->etiqueta = descripcion_.etiqueta;
        d->al_cargar = std::move(al_cargar_);
        d->al_navegar = std::move(al_navegar_);
        d->al_ventana_nueva = std::move(al_ventana_nueva_);
        d->al_titulo = std::move(al_titulo_);
        d->al_descargar = std::move(al_descargar_);
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            n->ventanas.emplace(*id, d);
            n->por_etiqueta.insert_or_assign(d->etiqueta, *id);
        }
        Ventana v(n, *id, d->etiqueta);
        std::vector<std::shared_ptr<Complemento>> lista;
        {
            std::scoped_lock bloqueo(n->mutex_complementos);
            lista = n->complementos;
        }
        for (auto& c : lista) c->al_crear_ventana(v);
        r = std::move(v);
    });
    if (!e) return std::unexpected(e.error());
    return r;
}

// ---- Tray
// -------------------------------------------------------------------------------------------

Bandeja::Bandeja(std::shared_ptr<detalle::Nucleo> nucleo, IdBandeja id_interno, std::string id)
    : nucleo_(std::move(nucleo)), id_interno_(id_interno), id_(std::move(id)) {}

namespace {

template <class F>
Hecho cambiar_bandeja(const std::shared_ptr<detalle::Nucleo>& n, IdBandeja id, F&& cambio) {
    Hecho r;
    auto e = n->en_principal([&] {
        std::shared_ptr<detalle::DatosBandeja> b;
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            auto it = n->bandejas.find(id);
            if (it == n->bandejas.end()) {
                r = std::unexpected(std::string("tray icon not found"));
                return;
            }
            b = it->second;
        }
        DescripcionBandeja nueva = b->descripcion;
        cambio(nueva);
        r = n->motor->cambiar_bandeja(id, nueva);
        if (r) {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            b->descripcion = std::move(nueva);
        }
    });
    if (!e) return e;
    return r;
}

}  // namespace

Hecho Bandeja::fijar_tooltip(std::optional<std::string> texto) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.tooltip = std::move(texto); });
}

Hecho Bandeja::fijar_menu(std::optional<Menu> menu) {
    if (menu) detalle::enlazar_menu(menu->raiz(), nucleo_);
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.menu = std::move(menu); });
}

Hecho Bandeja::fijar_menu_con_clic_izquierdo(bool si) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.menu_con_clic_izquierdo = si; });
}

Hecho Bandeja::fijar_icono(Imagen icono) {
    return cambiar_bandeja(nucleo_, id_interno_,
                           [&](DescripcionBandeja& d) { d.icono = std::move(icono); });
}

std::optional<Menu> Bandeja::menu() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    auto it = nucleo_->bandejas.find(id_interno_);
    if (it == nucleo_->bandejas.end()) return std::nullopt;
    return it->second->descripcion.menu;
}

Res<std::optional<Rectangulo>> Bandeja::rectangulo() const {
    Res<std::optional<Rectangulo>> r = std::unexpected(std::string("no answer"));
    auto e = nucleo_->en_principal([&] { r = nucleo_->motor->rectangulo_bandeja(id_interno_); });
    if (!e) return std::unexpected(e.error());
    return r;
}

ConstructorBandeja::ConstructorBandeja(std::string id) { descripcion_.id = std::move(id); }

ConstructorBandeja& ConstructorBandeja::tooltip(std::string texto) {
    descripcion_.tooltip = std::move(texto);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::menu(Menu menu) {
    descripcion_.menu = std::move(menu);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::menu_con_clic_izquierdo(bool si) {
    descripcion_.menu_con_clic_izquierdo = si;
    return *this;
}
ConstructorBandeja& ConstructorBandeja::icono(Imagen icono) {
    descripcion_.icono = std::move(icono);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::al_evento_menu(AlEventoMenu manejador) {
    al_menu_ = std::move(manejador);
    return *this;
}
ConstructorBandeja& ConstructorBandeja::al_evento_icono(AlEventoBandeja manejador) {
    al_icono_ = std::move(manejador);
    return *this;
}

Res<Bandeja> ConstructorBandeja::construir(const App& app) {
    auto n = app.nucleo();
    Res<Bandeja> r = std::unexpected(std::string("no answer"));
    auto e = n->en_principal([&] {
        if (app.bandeja_por_id(descripcion_.id)) {
            r = std::unexpected(
                fmt::format("a tray icon with id `{}` already exists", descripcion_.id));
            return;
        }
        if (descripcion_.menu) detalle::enlazar_menu(descripcion_.menu->raiz(), n);
        auto id = n->motor->crear_bandeja(descripcion_);
        if (!id) {
            r = std::unexpected(id.error());
            return;
        }
        auto b = std::make_shared<detalle::DatosBandeja>();
        b->id = *id;
        b->descripcion = descripcion_;
        b->al_icono = std::move(al_icono_);
        {
            std::scoped_lock bloqueo(n->mutex_ventanas);
            n->bandejas.emplace(*id, b);
        }
        if (al_menu_) app.al_evento_menu(std::move(al_menu_));
        r = Bandeja(n, *id, descripcion_.id);
    });
    if (!e) return std::unexpected(e.error());
    return r;
}

// ---- Invocation helpers that need the core
// ---------------------------------------------------------

App Invocacion::app() const {
    if (!nucleo_) fallo_fatal("an invocation outside the shell has no application");
    return App(nucleo_);
}

Res<Ventana> Invocacion::ventana() const {
    if (!nucleo_ || !nucleo_->datos(id_ventana_)) {
        return std::unexpected(std::string("current webview is not a WebviewWindow"));
    }
    return Ventana(nucleo_, id_ventana_, ventana_);
}

}  // namespace tirk::armazon

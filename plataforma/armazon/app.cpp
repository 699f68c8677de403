#include "plataforma/armazon/app.hpp"

#include <cxxabi.h>
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

namespace detalle {

std::string nombre_tipo(const std::type_info& tipo) {
    int estado = 0;
    char* nombre = abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado);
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

const Configuracion& App::configuracion() const { return nucleo_->contexto.configuracion; }
const InfoPaquete& App::info_paquete() const { return nucleo_->contexto.paquete; }

Res<std::filesystem::path> App::carpeta_datos() const {
    const auto& base = nucleo_->carpetas.datos_roaming;
    if (!base) return std::unexpected(std::string("unknown path"));
    return *base / configuracion().identificador;
}

Res<std::filesystem::path> App::carpeta_datos_locales() const {
    const auto& base = nucleo_->carpetas.datos_locales;
    if (!base) return std::unexpected(std::string("unknown path"));
    return *base / configuracion().identificador;
}

Res<std::filesystem::path> App::carpeta_registros() const {
    auto carpeta = carpeta_datos_locales();
    if (carpeta) *carpeta /= "logs";
    return carpeta;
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

void avisar_no_entregado(std::string_view evento, IdVentana id, const std::string& error) {
    log::warn(detalle::kObjetivoApp, "event {} not delivered to window {}: {}", evento, id, error);
}

// Delivers one event to the window `solo`, or to every window, on the main thread. A
// broadcast logs each window's refusal; the refusal of a single window is answered.
Hecho entregar_ahora(const detalle::Nucleo& n, std::optional<IdVentana> solo,
                     const std::string& evento, const Json& carga) {
    std::vector<std::pair<IdVentana, EventoPagina>> envios;
    {
        std::scoped_lock bloqueo(n.mutex_ventanas);
        for (auto& [id, d] : n.ventanas) {
            if (solo && *solo != id) continue;
            EventoPagina e{evento, carga, {}};
            if (auto o = d->oyentes.find(evento); o != d->oyentes.end()) e.oyentes = o->second;
            envios.emplace_back(id, std::move(e));
        }
    }
    for (auto& [id, e] : envios) {
        auto r = n.motor->entregar_evento(id, e);
        if (r) continue;
        if (solo) return r;
        avisar_no_entregado(e.nombre, id, r.error());
    }
    return {};
}

Hecho entregar(const std::shared_ptr<detalle::Nucleo>& n, std::optional<IdVentana> solo,
               std::string evento, Json carga) {
    if (n->motor->es_hilo_principal()) return entregar_ahora(*n, solo, evento, carga);
    // Nobody waits for a posted delivery: a refusal is only logged.
    auto trabajo = [n, solo, evento = std::move(evento), carga = std::move(carga)] {
        if (auto r = entregar_ahora(*n, solo, evento, carga); !r) {
            avisar_no_entregado(evento, solo.value_or(0), r.error());
        }
    };
    if (!n->motor->publicar(std::move(trabajo))) {
        return std::unexpected(std::string("the event loop is gone"));
    }
    return {};
}

}  // namespace

Hecho App::emitir_a(std::string_view etiqueta, std::string_view evento, Json carga) const {
    if (!detalle::nombre_de_evento_valido(evento)) return detalle::evento_invalido(evento);
    auto v = ventana(etiqueta);
    if (!v) return {};
    return entregar(nucleo_, v->id(), std::string(evento), std::move(carga));
}

Hecho App::emitir(std::string_view evento, Json carga) const {
    if (!detalle::nombre_de_evento_valido(evento)) return detalle::evento_invalido(evento);
    return entregar(nucleo_, std::nullopt, std::string(evento), std::move(carga));
}

Res<std::optional<Monitor>> App::monitor_principal() const {
    return detalle::esperar_en_principal(*nucleo_,
                                         [&] { return nucleo_->motor->monitor_principal(); });
}

Res<std::vector<Monitor>> App::monitores() const {
    return detalle::esperar_en_principal(*nucleo_, [&] { return nucleo_->motor->monitores(); });
}

Res<Imagen> App::decodificar_imagen(std::span<const std::uint8_t> bytes) const {
    return detalle::esperar_en_principal(*nucleo_,
                                         [&] { return nucleo_->motor->decodificar_imagen(bytes); });
}

Res<std::optional<Imagen>> App::icono_predeterminado() const {
    return detalle::esperar_en_principal<detalle::Respuesta::Envuelta>(
        *nucleo_, [&] { return nucleo_->motor->icono_predeterminado(); });
}

std::optional<Menu> App::menu() const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    return nucleo_->menu_app;
}

Hecho App::fijar_menu(Menu menu) const {
    return detalle::esperar_en_principal(*nucleo_, [&] {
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
    nucleo_->al_menu.push_back(std::move(manejador));
}

std::optional<Bandeja> App::bandeja_por_id(std::string_view id) const {
    std::scoped_lock bloqueo(nucleo_->mutex_ventanas);
    for (auto& [interno, b] : nucleo_->bandejas) {
        if (b->descripcion.id == id) return Bandeja(nucleo_, interno, b->descripcion.id);
    }
    return std::nullopt;
}

}  // namespace tirk::armazon

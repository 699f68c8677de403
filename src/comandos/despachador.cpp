/*
 * Keeps one body for each command row and runs it when a call with that name arrives. Registration
 * checks the body against the row's mode and stores it in a `TablaCuerpos` that lives in the
 * application's state. Dispatch turns the name into a row index, reads the slot with that same
 * index, and runs the body in place or hands it to the process executor. Writers take a mutex,
 * while readers rely on the atomic slots alone.
 */
#include <fmt/core.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "comandos/comandos.hpp"
#include "comun/async.hpp"
#include "contrato/errores.hpp"

namespace tirk {

namespace {

using armazon::App;
using armazon::Hecho;
using armazon::Invocacion;

using Cuerpo = std::variant<CuerpoComando, CuerpoAsincrono>;

// The bodies of one application. A slot is written once and never freed before the table, so
// the dispatcher reads it without a lock; a task that outlives the call keeps the application
// (and with it this table) alive through its invocation.
class TablaCuerpos {
  public:
    // The check and the store happen under one lock, so of two threads registering the same
    // command exactly one succeeds. The index must be below `kTotalComandos`; it is not checked
    // here.
    Hecho poner(std::size_t indice, Cuerpo cuerpo) {
        std::scoped_lock bloqueo(mutex_);
        if (ranuras_[indice].load(std::memory_order_acquire) != nullptr) {
            return std::unexpected(
                fmt::format("el comando {} ya tiene cuerpo", kTablaComandos[indice].nombre));
        }
        // Each body has its own allocation because the slots keep raw pointers: when the vector
        // grows it moves the owners, not the bodies.
        auto& guardado = propios_.emplace_back(std::make_unique<Cuerpo>(std::move(cuerpo)));
        // The release store pairs with the acquire load in `buscar`, so a thread that sees the
        // pointer also sees the finished body behind it.
        ranuras_[indice].store(guardado.get(), std::memory_order_release);
        return {};
    }

    [[nodiscard]] const Cuerpo* buscar(std::size_t indice) const noexcept {
        return ranuras_[indice].load(std::memory_order_acquire);
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Cuerpo>> propios_;
    std::array<std::atomic<const Cuerpo*>, kTotalComandos> ranuras_{};
};

// The shared state that carries the table; movable, as the state registry wants.
struct CuerposComandos {
    static constexpr std::string_view kNombreEstado = "tirk_lib::CuerposComandos";
    // The table holds a mutex and atomics and cannot be moved itself; moving this state moves only
    // the pointer.
    std::shared_ptr<TablaCuerpos> tabla = std::make_shared<TablaCuerpos>();
};

TablaCuerpos& tabla_de(const App& app) {
    if (auto* c = app.intentar_estado<CuerposComandos>()) return *c->tabla;
    // Two subsystems may register at once: one state wins and both use it.
    (void)app.gestionar(CuerposComandos{});
    return *app.estado<CuerposComandos>().tabla;
}

// Both checks come before `tabla_de`, so a refused registration does not create the table. A plain
// body is accepted for either mode; only a coroutine is tied to asynchronous rows.
Hecho registrar(const App& app, IdComando id, Cuerpo cuerpo) {
    if (std::holds_alternative<CuerpoAsincrono>(cuerpo) &&
        id.fila().modo != ModoComando::Asincrono) {
        return std::unexpected(
            fmt::format("el comando {} es síncrono y no toma una corrutina", id.nombre()));
    }
    // An empty `std::function` would throw when called, so it is refused here instead of failing
    // at the page's first call.
    const bool vacio = std::visit([](const auto& f) { return !f; }, cuerpo);
    if (vacio) return std::unexpected(fmt::format("cuerpo vacío para {}", id.nombre()));
    return tabla_de(app).poner(id.indice(), std::move(cuerpo));
}

}  // namespace

Hecho registrar_comando(const App& app, IdComando id, CuerpoComando cuerpo) {
    return registrar(app, id, Cuerpo(std::in_place_index<0>, std::move(cuerpo)));
}

// The index names the alternative outright, since a function returning an awaitable also converts
// to `CuerpoComando`, which would discard the coroutine it returns.
Hecho registrar_comando_asincrono(const App& app, IdComando id, CuerpoAsincrono cuerpo) {
    return registrar(app, id, Cuerpo(std::in_place_index<1>, std::move(cuerpo)));
}

namespace {
// Each body is copied out of the span, so the caller's array may be temporary. Bodies stored
// before a failure stay registered.
template <class C>
Hecho registrar_tabla(const App& app, CuerposNombrados<C> cuerpos,
                      Hecho (*registrar_uno)(const App&, IdComando, C)) {
    for (const auto& [id, cuerpo] : cuerpos) {
        if (auto r = registrar_uno(app, id, cuerpo); !r) return r;
    }
    return {};
}
}  // namespace

Hecho registrar_comandos(const App& app, CuerposNombrados<CuerpoComando> cuerpos) {
    return registrar_tabla(app, cuerpos, registrar_comando);
}

Hecho registrar_comandos_asincronos(const App& app, CuerposNombrados<CuerpoAsincrono> cuerpos) {
    return registrar_tabla(app, cuerpos, registrar_comando_asincrono);
}

std::vector<std::string_view> comandos_sin_cuerpo(const App& app) {
    std::vector<std::string_view> r;
    const auto* c = app.intentar_estado<CuerposComandos>();
    for (std::size_t i = 0; i < kTablaComandos.size(); ++i) {
        // Without any state nothing has been registered yet, so the whole table is listed.
        if (c == nullptr || c->tabla->buscar(i) == nullptr) r.push_back(kTablaComandos[i].nombre);
    }
    return r;
}

bool despachar_comando(Invocacion invocacion) {
    const auto indice = buscar_comando(invocacion.comando());
    if (!indice) return false;

    const Cuerpo* cuerpo = nullptr;
    if (const auto* c = invocacion.app().intentar_estado<CuerposComandos>()) {
        cuerpo = c->tabla->buscar(*indice);
    }
    if (cuerpo == nullptr) {
        invocacion.respondedor().rechazar(std::string(error_pagina::kNoDisponible));
        return true;
    }

    if (kTablaComandos[*indice].modo == ModoComando::Sincrono) {
        // This `get` cannot throw: `registrar` refuses a coroutine for a synchronous row.
        std::get<CuerpoComando> (*cuerpo)(std::move(invocacion));
        return true;
    }
    // The task takes the whole call: it reads the arguments itself and answers when it ends.
    auto& ejecutor = ejecutor_del_proceso();
    if (const auto* corrutina = std::get_if<CuerpoAsincrono>(cuerpo)) {
        ejecutor.lanzar([corrutina, inv = std::move(invocacion)]() mutable {
            // The call is moved into the coroutine's parameter, so its frame owns the call even
            // after this lambda is gone.
            return (*corrutina)(std::move(inv));
        });
    } else {
        const auto* simple = std::get_if<CuerpoComando>(cuerpo);
        // `std::function` accepts only copyable callables, so `Invocacion` has to stay copyable
        // although it is moved here.
        ejecutor.lanzar(std::function<void()>(
            [simple, inv = std::move(invocacion)]() mutable { (*simple)(std::move(inv)); }));
    }
    return true;
}

bool despachar_comando_entrada(Invocacion invocacion) {
    return despachar_comando(std::move(invocacion));
}

}  // namespace tirk

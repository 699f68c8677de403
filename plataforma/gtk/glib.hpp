#pragma once

// GLib's ownership and callbacks, written once. What GLib hands over is held by an owning pointer
// of its kind. A C++ callable given to a signal, a main-loop source or an asynchronous call lives
// as long as that connection, and runs behind `sin_propagar`: a fatal error raised in it ends the
// process through the fatal path instead of unwinding through GLib's frames, which cannot carry
// it (the loop would be left half-dispatched, its locks held).

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "comun/fallo.hpp"

namespace tirk::gtk {

// ---- Owning pointers ---------------------------------------------------------------------------

struct LiberarG {
    void operator()(gpointer p) const noexcept { g_free(p); }
};
struct SoltarObjeto {
    void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
struct LiberarError {
    void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct LiberarLista {
    void operator()(gchar** l) const noexcept { g_strfreev(l); }
};

// Memory that GLib hands over to be g_free'd.
template <class T>
using PropioG = std::unique_ptr<T, LiberarG>;
using CadenaG = PropioG<gchar>;
// One reference to a GObject, given back with g_object_unref.
template <class T>
using ObjetoG = std::unique_ptr<T, SoltarObjeto>;
using ErrorG = std::unique_ptr<GError, LiberarError>;
struct SoltarVariante {
    void operator()(GVariant* v) const noexcept { g_variant_unref(v); }
};
// One reference to a GVariant.
using VarianteG = std::unique_ptr<GVariant, SoltarVariante>;
struct SoltarBytes {
    void operator()(GBytes* b) const noexcept { g_bytes_unref(b); }
};
using BytesG = std::unique_ptr<GBytes, SoltarBytes>;
struct SoltarBucle {
    void operator()(GMainLoop* b) const noexcept { g_main_loop_unref(b); }
};
using BucleG = std::unique_ptr<GMainLoop, SoltarBucle>;
// A NULL-terminated array of strings, each freed with it (g_strfreev).
using ListaG = std::unique_ptr<gchar*, LiberarLista>;
struct SoltarEnlazada {
    void operator()(GList* l) const noexcept { g_list_free(l); }
};
// The cells of a GList, not what they point to (g_list_free).
using EnlazadaG = std::unique_ptr<GList, SoltarEnlazada>;

// For an out argument (`GError**` and the like): `f(..., salida(error))` leaves what `f` put
// there in `error` once the call's full expression ends.
template <class T, class D>
class Salida {
  public:
    explicit Salida(std::unique_ptr<T, D>& destino) : destino_(destino) {}
    ~Salida() { destino_.reset(crudo_); }
    Salida(const Salida&) = delete;
    Salida& operator=(const Salida&) = delete;
    // Stands where C expects the pointer.
    operator T**() noexcept { return &crudo_; }

  private:
    std::unique_ptr<T, D>& destino_;
    T* crudo_ = nullptr;
};

template <class T, class D>
[[nodiscard]] Salida<T, D> salida(std::unique_ptr<T, D>& destino) {
    return Salida<T, D>(destino);
}

// ---- Callables called by GLib ------------------------------------------------------------------

namespace detalle {

// The parameters and result of a callable that is not a template (a lambda with typed
// parameters): the C signature it stands for, without the user data GLib adds.
template <class F>
struct FirmaDe : FirmaDe<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct FirmaDe<R (C::*)(A...) const> {
    using Resultado = R;
    using Argumentos = std::tuple<A...>;
};
template <class C, class R, class... A>
struct FirmaDe<R (C::*)(A...)> : FirmaDe<R (C::*)(A...) const> {};

template <class F, class R, class Argumentos>
struct Trampolin;
template <class F, class R, class... A>
struct Trampolin<F, R, std::tuple<A...>> {
    static R llamar(A... argumentos, gpointer datos) {
        return sin_propagar([&]() -> R { return (*static_cast<F*>(datos))(argumentos...); });
    }
};

template <class F>
void soltar_cierre(gpointer datos, GClosure*) {
    sin_propagar([datos] { delete static_cast<F*>(datos); });
}

template <class F>
void soltar(gpointer datos) {
    sin_propagar([datos] { delete static_cast<F*>(datos); });
}

// A source's callable: one that returns nothing runs once.
template <class F>
gboolean correr_fuente(gpointer datos) {
    return sin_propagar([datos]() -> gboolean {
        auto& f = *static_cast<F*>(datos);
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            f();
            return G_SOURCE_REMOVE;
        } else {
            return f();
        }
    });
}

}  // namespace detalle

// Connects `f` to the signal `senal` of `instancia`. `f` takes the signal's arguments, the
// instance first and without the user data at the end, with their C types (so its parameters
// must be spelled out), and returns what the signal expects. It is destroyed when the handler
// is disconnected or the instance finalized. Returns the handler's id.
template <class F>
gulong conectar(gpointer instancia, const char* senal, F f) {
    using Firma = detalle::FirmaDe<F>;
    using T = detalle::Trampolin<F, typename Firma::Resultado, typename Firma::Argumentos>;
    // GCallback stands for any handler's type; GLib calls it back with the signal's own.
    return g_signal_connect_data(instancia, senal, reinterpret_cast<GCallback>(&T::llamar),
                                 new F(std::move(f)), &detalle::soltar_cierre<F>, GConnectFlags(0));
}

// A closure over `f` (same parameters as for `conectar`), for the APIs that take a GClosure
// rather than a signal name; `f` is destroyed with the closure.
template <class F>
[[nodiscard]] GClosure* cierre(F f) {
    using Firma = detalle::FirmaDe<F>;
    using T = detalle::Trampolin<F, typename Firma::Resultado, typename Firma::Argumentos>;
    return g_cclosure_new(reinterpret_cast<GCallback>(&T::llamar), new F(std::move(f)),
                          &detalle::soltar_cierre<F>);
}

// Handlers on objects that may outlive whoever they call back, disconnected all at once when
// that one goes. The objects must still be alive then.
class Conexiones {
  public:
    template <class F>
    void conectar(gpointer instancia, const char* senal, F f) {
        lista_.emplace_back(G_OBJECT(instancia), gtk::conectar(instancia, senal, std::move(f)));
    }
    void soltar() noexcept {
        for (auto [objeto, id] : lista_) g_signal_handler_disconnect(objeto, id);
        lista_.clear();
    }

  private:
    std::vector<std::pair<GObject*, gulong>> lista_;
};

// Runs `f` on the main loop when it is idle (`en_reposo`) or after `ms` (`tras`), again every
// time it returns G_SOURCE_CONTINUE; an `f` that returns nothing runs once. `f` lives as long as
// the source. Returns the source's id. Callable from any thread.
template <class F>
guint en_reposo(F f, gint prioridad = G_PRIORITY_DEFAULT) {
    return g_idle_add_full(prioridad, &detalle::correr_fuente<F>, new F(std::move(f)),
                           &detalle::soltar<F>);
}
template <class F>
guint tras(guint ms, F f, gint prioridad = G_PRIORITY_DEFAULT) {
    return g_timeout_add_full(prioridad, ms, &detalle::correr_fuente<F>, new F(std::move(f)),
                              &detalle::soltar<F>);
}

// A C callback written as a plain function, for the sources that take one with data of their own
// (a file descriptor's): `&a_salvo<&funcion>` is `funcion` behind `sin_propagar`.
template <auto funcion, class... A>
auto a_salvo(A... argumentos) noexcept -> decltype(funcion(argumentos...)) {
    return sin_propagar([&] { return funcion(argumentos...); });
}

// Subscribes `f` to a D-Bus signal, with the filters of g_dbus_connection_signal_subscribe
// (null: any). `f` takes the connection, sender, object path, interface, signal name and
// parameters, and runs on the calling thread's default main context; it is destroyed when the
// subscription is dropped. Returns the subscription's id.
template <class F>
guint suscribir_senal(GDBusConnection* conexion, const char* emisor, const char* interfaz,
                      const char* miembro, const char* ruta, const char* arg0, F f) {
    using T = detalle::Trampolin<F, void,
                                 std::tuple<GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar*, GVariant*>>;
    return g_dbus_connection_signal_subscribe(conexion, emisor, interfaz, miembro, ruta, arg0,
                                              G_DBUS_SIGNAL_FLAGS_NONE, &T::llamar,
                                              new F(std::move(f)), &detalle::soltar<F>);
}

// The callback and its data for an asynchronous call: `f(fuente, resultado)` runs once, when
// the call completes, and is then let go.
struct AlCompletar {
    GAsyncReadyCallback funcion;
    gpointer datos;
};
template <class F>
[[nodiscard]] AlCompletar al_completar(F f) {
    return {[](GObject* fuente, GAsyncResult* resultado, gpointer datos) {
                sin_propagar([&] {
                    std::unique_ptr<F> propio(static_cast<F*>(datos));
                    (*propio)(fuente, resultado);
                });
            },
            new F(std::move(f))};
}

}  // namespace tirk::gtk

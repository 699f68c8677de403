#pragma once

// The application: a handle usable from any thread (copies share one application), the builder
// with its plug-ins, invoke handler and setup hook, the run events, shared states by type,
// windows by label, events to pages, menus, tray, restart and exit.
//
//   auto app = armazon::Constructor()
//                  .complemento(fabrica.instancia_unica(...))
//                  .manejador_invocacion(despachar_comando)
//                  .preparar(preparar_app)
//                  .construir(std::move(contexto), motor);
//   if (!app) fallo_fatal("error al arrancar Tirk" + app.error());
//   return app->ejecutar(manejar_evento_ejecucion);

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "plataforma/armazon/acceso.hpp"
#include "plataforma/armazon/bandeja.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/armazon/hilo_principal.hpp"
#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/recursos.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk::sistema {
struct Sistema;
}

namespace tirk::armazon {

class Motor;

struct Configuracion {
    std::string identificador;  // "chat.tirk.cliente.desktop"
    std::optional<std::string> nombre_producto;
    std::string version;
    // Settings of the plug-ins by plug-in name ("deep-link", "updater", ...).
    Json complementos = Json::object();
};

struct InfoPaquete {
    std::string nombre;
    std::string version;
};

// What the application starts from: configuration, access control and embedded assets.
struct Contexto {
    Configuracion configuracion;
    InfoPaquete paquete;
    // Manifests (the shell's core ones are added when missing) and the grants resolved from
    // the capabilities built into the program.
    TablaAcceso acceso;
    std::shared_ptr<const FuenteRecursos> recursos;
};

// Known folders the application derives its own from; absent ones make those fail.
struct CarpetasBase {
    std::optional<std::filesystem::path> datos_roaming;
    std::optional<std::filesystem::path> datos_locales;
};

class EventoEjecucion {
  public:
    enum class Tipo { Listo, SalidaPedida, Salida };

    [[nodiscard]] static EventoEjecucion listo() { return EventoEjecucion(Tipo::Listo, {}); }
    [[nodiscard]] static EventoEjecucion salida_pedida(std::optional<int> codigo) {
        return EventoEjecucion(Tipo::SalidaPedida, codigo);
    }
    [[nodiscard]] static EventoEjecucion salida(int codigo) {
        return EventoEjecucion(Tipo::Salida, codigo);
    }

    [[nodiscard]] Tipo tipo() const { return tipo_; }
    // SalidaPedida: absent when the last window is gone; kCodigoReinicio for a restart.
    // Salida: the loop's exit code.
    [[nodiscard]] std::optional<int> codigo() const { return codigo_; }
    // Keeps the process alive (SalidaPedida only; a restart is not prevented).
    void prevenir_salida() const {
        if (prevenida_) *prevenida_ = true;
    }
    [[nodiscard]] bool prevenida() const { return prevenida_ && *prevenida_; }

  private:
    EventoEjecucion(Tipo tipo, std::optional<int> codigo)
        : tipo_(tipo), codigo_(codigo), prevenida_(std::make_shared<bool>(false)) {}
    Tipo tipo_;
    std::optional<int> codigo_;
    std::shared_ptr<bool> prevenida_;
};

using ManejadorEjecucion = std::function<void(App&, const EventoEjecucion&)>;
using GanchoPreparar = std::function<Hecho(App&)>;

namespace detalle {
struct Nucleo;
// Demangled name of a type, for the fatal "state() called before manage()" text.
[[nodiscard]] std::string nombre_tipo(const std::type_info& tipo);
}  // namespace detalle

// A state type may name itself for messages: `static constexpr std::string_view
// kNombreEstado = "tirk_lib::EstadoAjustes";`. Otherwise its C++ name is used.
template <class T>
std::string nombre_estado() {
    if constexpr (requires { T::kNombreEstado; }) {
        return std::string(T::kNombreEstado);
    } else {
        return detalle::nombre_tipo(typeid(T));
    }
}

class AppDebil;

class App {
  public:
    explicit App(std::shared_ptr<detalle::Nucleo> nucleo);

    // ---- Run -----------------------------------------------------------------------------
    // Hands the calling (main) thread to the event loop; answers the loop's exit code after
    // the exit event has reached the plug-ins and the handler.
    int ejecutar(ManejadorEjecucion manejador);
    // The same without blocking: for a back end that the caller drives (the headless one).
    void preparar_ejecucion(ManejadorEjecucion manejador);

    // Asks the loop to end with this code (an exit request that a handler may prevent).
    void salir(int codigo) const;
    // Ends through the normal exit path (exit requested with kCodigoReinicio, then exit) and
    // starts the program again. Never returns.
    [[noreturn]] void reiniciar() const;

    // ---- Threads --------------------------------------------------------------------------
    // Posts to the main thread; fails when the event loop is gone.
    Hecho en_hilo_principal(std::function<void()> trabajo) const;
    // Runs on the main thread and waits for the answer (at once when already there).
    template <class F>
    auto en_hilo_principal_y_esperar(F&& trabajo) const
        -> Res<std::invoke_result_t<std::decay_t<F>>>;
    [[nodiscard]] bool es_hilo_principal() const;

    // ---- Configuration and folders ----------------------------------------------------------
    [[nodiscard]] const Configuracion& configuracion() const;
    [[nodiscard]] const InfoPaquete& info_paquete() const;
    // Roaming application data + identifier.
    [[nodiscard]] Res<std::filesystem::path> carpeta_datos() const;
    // Local application data + identifier.
    [[nodiscard]] Res<std::filesystem::path> carpeta_datos_locales() const;
    // Local application data + identifier + "logs".
    [[nodiscard]] Res<std::filesystem::path> carpeta_registros() const;
    // The system facilities given to the builder (may be null).
    [[nodiscard]] const std::shared_ptr<sistema::Sistema>& sistema() const;

    // ---- Shared states ----------------------------------------------------------------------
    // Builds a state in place, once per type: `gestionar<T>(argumentos...)`; false (and the new
    // one dropped) when one is there. States hold locks and threads, so they are never moved;
    // `gestionar(valor)` takes a value of a movable type as it is.
    template <class T = void, class... Argumentos>
    bool gestionar(Argumentos&&... argumentos) const;
    // Null when absent.
    template <class T>
    [[nodiscard]] T* intentar_estado() const;
    // A missing state is a programming error: fatal "state() called before manage() for T".
    template <class T>
    [[nodiscard]] T& estado() const;

    // ---- Plug-ins and access control ---------------------------------------------------------
    Hecho agregar_complemento(std::shared_ptr<Complemento> complemento) const;
    template <class T>
    [[nodiscard]] std::shared_ptr<T> complemento() const;
    Hecho agregar_capacidad(const Capacidad& capacidad) const;
    [[nodiscard]] const ControlAcceso& acceso() const;

    // ---- Windows and events ------------------------------------------------------------------
    [[nodiscard]] std::optional<Ventana> ventana(std::string_view etiqueta) const;
    [[nodiscard]] std::vector<Ventana> ventanas() const;
    // Sends an event to the window with this label. A missing window, a page that has no
    // listener for the event, an invalid event name and the platform's refusal are errors.
    // Event names: letters, digits, "-", "/", ":" and "_". Called on the main thread, the
    // answer is the delivery's. From another thread the delivery is posted to the main thread:
    // this form then answers only whether it could be posted and logs a later failure, while
    // the form with `al_terminar` hands the delivery's own result to it (on the main thread, or
    // at once when nothing was posted; it is called exactly once, also when the loop ends
    // before the delivery).
    Hecho emitir_a(std::string_view etiqueta, std::string_view evento, Json carga) const;
    void emitir_a(std::string_view etiqueta, std::string_view evento, Json carga,
                  std::function<void(Hecho)> al_terminar) const;
    // The same, for a payload whose key order the page contract fixes: it goes out as written.
    void emitir_ordenado_a(std::string_view etiqueta, std::string_view evento, JsonOrdenado carga,
                           std::function<void(Hecho)> al_terminar) const;
    // Every window whose page listens for the event; the others are passed over in silence,
    // and each window's refusal is only logged.
    Hecho emitir(std::string_view evento, Json carga) const;
    [[nodiscard]] Res<std::optional<Monitor>> monitor_principal() const;
    [[nodiscard]] Res<std::vector<Monitor>> monitores() const;
    // The monitor that holds this point, or the nearest one.
    [[nodiscard]] Res<std::optional<Monitor>> monitor_en(PosicionLogica punto) const;
    // The platform's image reader (PNG, ICO) and the windows' default icon.
    [[nodiscard]] Res<Imagen> decodificar_imagen(std::span<const std::uint8_t> bytes) const;
    [[nodiscard]] Res<std::optional<Imagen>> icono_predeterminado() const;

    // ---- Menus and tray -----------------------------------------------------------------------
    [[nodiscard]] std::optional<Menu> menu() const;
    Hecho fijar_menu(Menu menu) const;
    Hecho quitar_menu() const;
    // Every menu event (application menu, tray menu, pop-ups) reaches every handler.
    void al_evento_menu(AlEventoMenu manejador) const;
    [[nodiscard]] std::optional<Bandeja> bandeja_por_id(std::string_view id) const;

    [[nodiscard]] const std::shared_ptr<detalle::Nucleo>& nucleo() const { return nucleo_; }
    // A handle on this application that does not keep it alive.
    [[nodiscard]] AppDebil debil() const;
    friend bool operator==(const App& a, const App& b) { return a.nucleo_ == b.nucleo_; }

  private:
    [[nodiscard]] void* buscar_estado(std::type_index tipo) const;
    bool poner_estado(std::type_index tipo, std::shared_ptr<void> valor) const;
    [[noreturn]] void estado_ausente(const std::string& nombre) const;
    [[nodiscard]] std::vector<std::shared_ptr<Complemento>> lista_complementos() const;

    std::shared_ptr<detalle::Nucleo> nucleo_;
};

// A handle on the application that does not keep it alive. What the application itself stores
// (a window's navigation filter, a plug-in, a listener) and what outlives it (a late task) holds
// one of these, so that the application and its handlers never keep each other alive.
class AppDebil {
  public:
    AppDebil() = default;
    explicit AppDebil(const App& app) : nucleo_(app.nucleo()) {}
    // The application while it lives.
    [[nodiscard]] std::optional<App> fuerte() const {
        if (auto n = nucleo_.lock()) return App(std::move(n));
        return std::nullopt;
    }

  private:
    std::weak_ptr<detalle::Nucleo> nucleo_;
};

inline AppDebil App::debil() const { return AppDebil(*this); }

class Constructor {
  public:
    Constructor();
    Constructor& complemento(std::shared_ptr<Complemento> complemento);
    Constructor& manejador_invocacion(ManejadorInvocacion manejador);
    Constructor& preparar(GanchoPreparar gancho);
    Constructor& sistema(std::shared_ptr<sistema::Sistema> sistema);
    // Replaces the known folders of this machine (tests).
    Constructor& carpetas(CarpetasBase carpetas);

    // Connects the back end, then initialises the plug-ins in registration order.
    [[nodiscard]] Res<App> construir(Contexto contexto, std::shared_ptr<Motor> motor);

  private:
    std::vector<std::shared_ptr<Complemento>> complementos_;
    ManejadorInvocacion manejador_;
    GanchoPreparar preparar_;
    std::shared_ptr<sistema::Sistema> sistema_;
    std::optional<CarpetasBase> carpetas_;
};

// ---- Templates ------------------------------------------------------------------------------

template <class T, class... Argumentos>
bool App::gestionar(Argumentos&&... argumentos) const {
    if constexpr (std::is_void_v<T>) {
        static_assert(sizeof...(Argumentos) == 1, "name the state's type to build it in place");
        return gestionar<std::remove_cvref_t<Argumentos>...>(
            std::forward<Argumentos>(argumentos)...);
    } else {
        return poner_estado(std::type_index(typeid(T)),
                            std::make_shared<T>(std::forward<Argumentos>(argumentos)...));
    }
}

template <class T>
T* App::intentar_estado() const {
    return static_cast<T*>(buscar_estado(std::type_index(typeid(T))));
}

template <class T>
T& App::estado() const {
    if (T* valor = intentar_estado<T>()) return *valor;
    estado_ausente(nombre_estado<T>());
}

template <class T>
std::shared_ptr<T> App::complemento() const {
    for (auto& c : lista_complementos()) {
        if (auto t = std::dynamic_pointer_cast<T>(c)) return t;
    }
    return nullptr;
}

template <class F>
auto App::en_hilo_principal_y_esperar(F&& trabajo) const
    -> Res<std::invoke_result_t<std::decay_t<F>>> {
    return detalle::esperar_en_principal<detalle::Respuesta::Envuelta>(*nucleo_,
                                                                       std::forward<F>(trabajo));
}

}  // namespace tirk::armazon

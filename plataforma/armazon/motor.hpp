#pragma once

// The back end of the shell. The application object (app.hpp) keeps everything that does not
// depend on the platform (labels, hooks, states, access control, listeners, the threading
// rule, run events) and delegates the rest to one `Motor`. Two back ends implement it: the
// headless `memoria` one of the tests and the real one.
//
// Threads: the application calls `es_hilo_principal` and `publicar` from any thread, and every
// other method only on the main thread (it posts the work itself when called elsewhere). A
// back end calls its `Receptor` only on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plataforma/armazon/bandeja.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/recursos.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk::armazon {

// An event for the page of one window. `oyentes` are the ids of the page's listeners for this
// event (given by the page when it called "plugin:event|listen"); the back end calls exactly
// those, each with {event, payload}. When the list is empty the page gets nothing, and the back
// end says so (`Entrega::SinOyentes`) rather than count it delivered. A sender whose payload has
// a fixed key order gives it as `carga_en_orden`, which is then what the page gets; `carga`
// holds the same value either way.
struct EventoPagina {
    std::string nombre;
    Json carga;
    std::vector<std::uint32_t> oyentes;
    std::optional<JsonOrdenado> carga_en_orden;
};

// What became of an event a back end took: its page's listeners were called, or the page has no
// listener for it and heard nothing.
enum class Entrega : std::uint8_t { Oida, SinOyentes };

// A call as the back end received it from a page (the top frame of a window's web view).
struct LlamadaPagina {
    IdVentana ventana = 0;
    std::string comando;
    Carga carga;
    Cabeceras cabeceras;
    std::string direccion;  // address of the top-level document
    // Its origin as the engine serializes it ("null" when opaque), where the back end can read
    // it; without it the address stands for the origin.
    std::optional<std::string> origen;
    // The document that called, as the back end numbers a window's documents (al_documento);
    // 0 where it tells none apart.
    std::uint64_t documento = 0;
    SumideroRespuesta sumidero;
};

// What the application offers the back end. Main thread only.
class Receptor {
  public:
    virtual ~Receptor() = default;

    // The event loop has started: setup hook, then plug-ins, then the run-event handler.
    virtual void al_listo() = 0;
    // The system asks to end (a signal: code 0). Same path as App::salir.
    virtual void al_pedir_salida(std::optional<int> codigo) = 0;

    virtual void al_evento_ventana(IdVentana id, const EventoVentana& evento) = 0;
    virtual void al_cargar_pagina(IdVentana id, const CargaPagina& carga) = 0;
    // Another document now speaks for the window's page: the listeners of every other one are
    // gone, and events reach only its own. A document can replace another without a page load
    // (a javascript: address), and a page load may be stopped before its document comes.
    virtual void al_documento(IdVentana id, std::uint64_t documento) = 0;
    // With the user's inputs the page's ask may come from, as the back end reads them (Gesto; its
    // window is the one named here).
    [[nodiscard]] virtual bool al_navegar(IdVentana id, const std::string& direccion,
                                          Gesto gesto) = 0;
    [[nodiscard]] virtual bool al_ventana_nueva(IdVentana id, const std::string& direccion,
                                                Gesto gesto) = 0;
    virtual void al_cambiar_titulo(IdVentana id, const std::string& titulo) = 0;
    [[nodiscard]] virtual bool al_descargar(IdVentana id, EventoDescarga& evento) = 0;
    virtual void al_fallar_proceso(IdVentana id, const FalloProceso& fallo) = 0;

    // A page call: checked against the grants, then handled by the shell or the program.
    virtual void al_invocar(LlamadaPagina llamada) = 0;

    virtual void al_elegir_menu(const EventoMenu& evento) = 0;
    virtual void al_evento_bandeja(IdBandeja id, const EventoBandeja& evento) = 0;

    // A request on the local origin.
    [[nodiscard]] virtual Res<RecursoServido> servir_local(const std::string& ruta) = 0;
};

class Motor {
  public:
    virtual ~Motor() = default;

    // Once, when the application is built, before anything else.
    virtual void conectar(Receptor& receptor) = 0;

    // Any thread.
    [[nodiscard]] virtual bool es_hilo_principal() const = 0;
    // Posts work to the event loop; false when the loop is gone.
    virtual bool publicar(std::function<void()> trabajo) = 0;

    // Runs the event loop (calling Receptor::al_listo first) until `terminar`; answers its
    // exit code.
    virtual int ejecutar() = 0;
    virtual void terminar(int codigo) = 0;
    // Starts the program again with the same arguments and ends this process.
    [[noreturn]] virtual void reiniciar_proceso() = 0;

    // Windows. The label is already checked to be free.
    [[nodiscard]] virtual Res<IdVentana> crear_ventana(const DescripcionVentana& descripcion) = 0;
    virtual Hecho pedir(IdVentana id, const Peticion& peticion) = 0;
    [[nodiscard]] virtual Res<ValorConsulta> consultar(IdVentana id, Consulta consulta) = 0;
    virtual Res<Entrega> entregar_evento(IdVentana id, const EventoPagina& evento) = 0;
    virtual Hecho escuchar_fallo_proceso(IdVentana id) = 0;

    [[nodiscard]] virtual Res<std::optional<Monitor>> monitor_principal() = 0;
    [[nodiscard]] virtual Res<std::vector<Monitor>> monitores() = 0;
    // The monitor that holds this point, or the nearest one when none does; none without
    // monitors.
    [[nodiscard]] virtual Res<std::optional<Monitor>> monitor_en(PosicionLogica punto) = 0;

    // Menus: the application's menu bar (none: remove it), and a change to an item or to the
    // children of an item or menu already shown.
    virtual Hecho fijar_menu_app(const std::optional<Menu>& menu) = 0;
    virtual Hecho menu_cambiado(const std::shared_ptr<detalle::NodoMenu>& nodo) = 0;

    // Tray.
    [[nodiscard]] virtual Res<IdBandeja> crear_bandeja(const DescripcionBandeja& descripcion) = 0;
    virtual Hecho cambiar_bandeja(IdBandeja id, const DescripcionBandeja& descripcion) = 0;
    [[nodiscard]] virtual Res<std::optional<RectanguloLogico>> rectangulo_bandeja(IdBandeja id) = 0;

    // Images: a file's bytes (PNG, ICO) decoded by the platform's image reader, and the default
    // icon of every window, when the program gave one.
    [[nodiscard]] virtual Res<Imagen> decodificar_imagen(std::span<const std::uint8_t> bytes) = 0;
    [[nodiscard]] virtual std::optional<Imagen> icono_predeterminado() const = 0;

    // The plug-ins of this back end.
    [[nodiscard]] virtual FabricaComplementos& complementos() = 0;
};

// The address a new web view loads first. A local page's route is a path on the local origin
// whatever slashes it starts with ("//x" is the page "x", never a host); an external address is
// loaded as written.
[[nodiscard]] std::string direccion_de_destino(const DestinoVentana& destino);

}  // namespace tirk::armazon

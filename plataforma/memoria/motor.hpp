#pragma once

// The headless back end: windows and web views are records, the event loop is a queue that the
// test steps on its own thread, and every notice a real platform would give (a page load, a
// call from a page, a click, a window event, a crashed web process) is something the test
// plays.
//
//   auto motor = std::make_shared<memoria::Motor>();
//   auto app = armazon::Constructor().manejador_invocacion(h).construir(contexto, motor);
//   app->preparar_ejecucion(manejar_evento);
//   motor->arrancar();                                     // ready: setup hook, plug-ins, handler
//   auto r = motor->jugar_invocacion("principal", "tirk_version", armazon::Json::object());
//   motor->vaciar();                                       // posted work (closes, exits) runs
//   EXPECT_TRUE(r.exito());

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plataforma/armazon/motor.hpp"
#include "plataforma/memoria/complementos.hpp"

namespace tirk::memoria {

using armazon::Hecho;
using armazon::IdVentana;
using armazon::Json;
using armazon::Res;

// The requests of the whole back end a test can make fail, each kind with one text.
enum class PuntoFallo : std::uint8_t {
    creacion,        // creating a window
    menu,            // setting the application menu or redrawing a change to it
    bandeja,         // creating, changing or placing a tray icon
    escucha_fallos,  // watching a window's web process for crashes
    decodificacion,  // decoding an image
};

// What a window looks like to the test: its state, and everything asked of it.
struct VentanaMemoria {
    IdVentana id = 0;
    armazon::DescripcionVentana descripcion;
    bool viva = true;

    std::string direccion;        // the web view's current address
    std::uint64_t documento = 0;  // the page's document that calls (jugar_documento)
    std::string titulo;
    bool visible = true;
    bool minimizada = false;
    bool maximizada = false;
    bool pantalla_completa = false;
    bool enfocada = false;
    bool decorada = true;
    bool redimensionable = true;
    bool siempre_encima = false;
    bool saltar_barra_tareas = false;
    bool menu_oculto = false;
    bool efectos_quitados = false;
    bool escucha_fallos = false;
    double zoom = 1.0;
    double escala = 1.0;
    armazon::PosicionFisica posicion;
    armazon::TamanoFisico tamano_interior;
    std::optional<armazon::TamanoLogico> tamano_minimo;
    std::optional<armazon::Tema> tema;
    std::optional<armazon::ColorRgba> color_fondo;
    std::optional<armazon::ColorRgba> color_fondo_webview;
    std::optional<armazon::Imagen> icono_superpuesto;
    std::int64_t cuenta_superpuesta = 0;
    std::optional<armazon::Monitor> monitor;  // none: the primary monitor

    std::vector<armazon::Peticion> peticiones;   // in order, failed ones included
    std::vector<std::string> navegaciones;       // addresses asked with navegar
    std::vector<std::string> scripts;            // evaluated scripts
    std::vector<armazon::EventoPagina> eventos;  // events delivered to the page
    std::size_t atenciones = 0;
    std::size_t recargas = 0;
    std::size_t arrastres = 0;
    std::uint64_t entradas = 0;  // the user's inputs on the page (jugar_entrada)

    // The requests of one kind, in order.
    template <class P>
    [[nodiscard]] std::vector<P> pedidas() const {
        std::vector<P> r;
        for (const auto& p : peticiones) {
            if (const auto* t = std::get_if<P>(&p)) r.push_back(*t);
        }
        return r;
    }
    // The events of one name delivered to this page, in order.
    [[nodiscard]] std::vector<armazon::EventoPagina> eventos_llamados(
        std::string_view nombre) const;
};

// The answer a played call got, filled in whenever (and from whichever thread) it comes.
class Llamado {
  public:
    Llamado();
    [[nodiscard]] bool respondido() const;
    // Times the page was answered: the answer-once rule keeps it at 0 or 1.
    [[nodiscard]] std::size_t respuestas() const;
    [[nodiscard]] std::optional<armazon::Respuesta> respuesta() const;
    [[nodiscard]] bool exito() const;  // answered with a value or bytes
    // A JSON answer; one in a given key order comes back with its keys sorted.
    [[nodiscard]] std::optional<Json> valor() const;
    // A JSON answer as the page reads it, keys in the order they go out.
    [[nodiscard]] std::optional<std::string> texto() const;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> bytes() const;
    [[nodiscard]] std::optional<std::string> error() const;
    // Waits for an answer given from another thread; false when none came in time.
    bool esperar(std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

    [[nodiscard]] armazon::SumideroRespuesta sumidero() const;

  private:
    struct Estado {
        mutable std::mutex mutex;
        mutable std::condition_variable cambio;
        std::optional<armazon::Respuesta> respuesta;
        std::size_t veces = 0;
    };
    std::shared_ptr<Estado> estado_;
};

struct BandejaMemoria {
    armazon::IdBandeja id = 0;
    armazon::DescripcionBandeja descripcion;
    std::size_t cambios = 0;
    std::optional<armazon::RectanguloLogico> rectangulo;
};

class Motor final : public armazon::Motor {
  public:
    // The thread that creates the motor is its main thread.
    Motor();
    ~Motor() override;

    // ---- armazon::Motor ----------------------------------------------------------------------
    void conectar(armazon::Receptor& receptor) override;
    [[nodiscard]] bool es_hilo_principal() const override;
    bool publicar(std::function<void()> trabajo) override;
    int ejecutar() override;
    void terminar(int codigo) override;
    [[noreturn]] void reiniciar_proceso() override;
    Res<IdVentana> crear_ventana(const armazon::DescripcionVentana& descripcion) override;
    Hecho pedir(IdVentana id, const armazon::Peticion& peticion) override;
    Res<armazon::ValorConsulta> consultar(IdVentana id, armazon::Consulta consulta) override;
    Res<armazon::Entrega> entregar_evento(IdVentana id,
                                          const armazon::EventoPagina& evento) override;
    Hecho escuchar_fallo_proceso(IdVentana id) override;
    Res<std::optional<armazon::Monitor>> monitor_principal() override;
    Res<std::vector<armazon::Monitor>> monitores() override;
    Res<std::optional<armazon::Monitor>> monitor_en(armazon::PosicionLogica punto) override;
    Hecho fijar_menu_app(const std::optional<armazon::Menu>& menu) override;
    Hecho menu_cambiado(const std::shared_ptr<armazon::detalle::NodoMenu>& nodo) override;
    Res<armazon::IdBandeja> crear_bandeja(const armazon::DescripcionBandeja& descripcion) override;
    Hecho cambiar_bandeja(armazon::IdBandeja id,
                          const armazon::DescripcionBandeja& descripcion) override;
    Res<std::optional<armazon::RectanguloLogico>> rectangulo_bandeja(
        armazon::IdBandeja id) override;
    Res<armazon::Imagen> decodificar_imagen(std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::optional<armazon::Imagen> icono_predeterminado() const override {
        return icono_predeterminado_;
    }
    armazon::FabricaComplementos& complementos() override { return fabrica_; }

    // ---- Driving the loop ---------------------------------------------------------------------
    // The ready event (setup hook, plug-ins, run-event handler). Once.
    void arrancar();
    // Runs one posted job; false when there was none.
    bool paso();
    // Runs posted jobs until none is left (jobs posted meanwhile included); answers how many.
    std::size_t vaciar();
    [[nodiscard]] std::size_t pendientes() const;
    // What `ejecutar` does between the ready event and its end. Without one, or when the script
    // leaves the loop idle without an exit request, `ejecutar` answers -1.
    void al_ejecutar(std::function<void(Motor&)> guion);
    [[nodiscard]] bool terminado() const { return codigo_salida_.has_value(); }
    [[nodiscard]] std::optional<int> codigo_salida() const { return codigo_salida_; }
    [[nodiscard]] bool reiniciado() const { return reiniciado_; }

    // ---- Records --------------------------------------------------------------------------------
    // The live window under a label, or null.
    [[nodiscard]] VentanaMemoria* ventana(std::string_view etiqueta);
    [[nodiscard]] VentanaMemoria* ventana_id(IdVentana id);
    // Every window ever built, in order, destroyed ones included.
    [[nodiscard]] std::vector<const VentanaMemoria*> historial() const;
    [[nodiscard]] const std::optional<armazon::Menu>& menu_app() const { return menu_app_; }
    [[nodiscard]] std::size_t cambios_de_menu() const { return cambios_menu_; }
    [[nodiscard]] BandejaMemoria* bandeja(std::string_view id);
    // Every event delivered, with the label of its window.
    [[nodiscard]] const std::vector<std::pair<std::string, armazon::EventoPagina>>& eventos()
        const {
        return eventos_;
    }
    [[nodiscard]] FabricaMemoria& fabrica() { return fabrica_; }
    // The bytes of every image asked to be decoded, in order, failed ones included.
    [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& decodificadas() const {
        return decodificadas_;
    }

    // ---- Playing the platform -----------------------------------------------------------------
    // A page load; `Iniciada` also moves the web view to the address and puts the new page's
    // document in place (jugar_documento).
    void jugar_carga(std::string_view etiqueta, std::string direccion, armazon::FaseCarga fase);
    // Started then finished.
    void jugar_pagina(std::string_view etiqueta, std::string direccion);
    // The user presses or types on the window's page: answers the input's number (Gesto), which
    // the page's asks below carry when the engine reads them as the user's.
    std::uint64_t jugar_entrada(std::string_view etiqueta);
    // The page asks to go somewhere: the navigation filter's answer. `entrada`: the latest of the
    // user's inputs it may come from, 0 for the page's own doing; `desde`, the earliest (0: the
    // latest alone).
    bool jugar_navegacion(std::string_view etiqueta, const std::string& direccion,
                          std::uint64_t entrada = 0, std::uint64_t desde = 0);
    // The page asks for a new window: true when it may open.
    bool jugar_ventana_nueva(std::string_view etiqueta, const std::string& direccion,
                             std::uint64_t entrada = 0, std::uint64_t desde = 0);
    void jugar_titulo(std::string_view etiqueta, const std::string& titulo);
    bool jugar_descarga(std::string_view etiqueta, armazon::EventoDescarga& evento);
    // A call from the window's top page; the address defaults to the web view's current one.
    Llamado jugar_invocacion(std::string_view etiqueta, std::string comando, armazon::Carga carga,
                             std::optional<std::string> direccion = {},
                             armazon::Cabeceras cabeceras = {});
    // Another document speaks for the page from now on (with or without a page load); the
    // calls played after it are its own.
    void jugar_documento(std::string_view etiqueta, std::uint64_t documento);
    // The page's bridge registering a listener (through the checked shell command).
    Llamado jugar_escuchar(std::string_view etiqueta, std::string evento);
    // The user closes the window (a close request that handlers may prevent).
    void jugar_cierre(std::string_view etiqueta);
    // Resize, move, focus, theme, scale: the record follows, then the handlers run.
    void jugar_evento_ventana(std::string_view etiqueta, const armazon::EventoVentana& evento);
    void jugar_fallo_proceso(std::string_view etiqueta, armazon::FalloProceso fallo);
    // The page stopped answering (render process unresponsive).
    void jugar_sin_respuesta(std::string_view etiqueta);
    void jugar_menu(std::string id);
    void jugar_bandeja(std::string_view id, armazon::EventoBandeja evento);
    // SIGTERM / SIGINT.
    void jugar_senal_salida();
    [[nodiscard]] Res<armazon::RecursoServido> pedir_local(const std::string& ruta);

    // ---- Failures
    // --------------------------------------------------------------------------------- Every later
    // request of the kind P to the window fails with the text (none: works again).
    template <class P>
    void fallar_peticion(std::string_view etiqueta, std::optional<std::string> texto) {
        fallar_indice(etiqueta, armazon::Peticion(P{}).index(), std::move(texto));
    }
    void fallar_consulta(std::string_view etiqueta, armazon::Consulta consulta,
                         std::optional<std::string> texto);
    // Every later event to the window is refused with the text (none: delivered again).
    void fallar_eventos(std::string_view etiqueta, std::optional<std::string> texto);
    // Pages hear only the events they listen for, as on the real back end: an event that no
    // listener of its page waits for is not recorded, and the page is said to have none. Off
    // until the benches that play no page listeners play them: without it every event handed
    // over is recorded as delivered.
    void exigir_oyentes(bool si) { exigir_oyentes_ = si; }
    // Every later request at the point fails with the text (none: works again).
    void fallar(PuntoFallo punto, std::optional<std::string> texto);
    void fijar_monitores(std::vector<armazon::Monitor> monitores, std::size_t principal = 0);
    // No image reader runs here: every decoding answers this image (at first one opaque white
    // pixel), or fails while PuntoFallo::decodificacion is set.
    void fijar_decodificada(armazon::Imagen imagen) { decodificada_ = std::move(imagen); }
    void fijar_icono_predeterminado(std::optional<armazon::Imagen> icono) {
        icono_predeterminado_ = std::move(icono);
    }

  private:
    void fallar_indice(std::string_view etiqueta, std::size_t indice,
                       std::optional<std::string> texto);
    // The text the point fails with now, or null.
    [[nodiscard]] const std::string* fallo(PuntoFallo punto) const;
    [[nodiscard]] VentanaMemoria& requerir(std::string_view etiqueta);
    armazon::Receptor& receptor();

    std::thread::id hilo_principal_;
    armazon::Receptor* receptor_ = nullptr;
    FabricaMemoria fabrica_;

    mutable std::mutex mutex_cola_;
    std::deque<std::function<void()>> cola_;
    std::optional<int> codigo_salida_;
    bool reiniciado_ = false;
    bool arrancado_ = false;
    std::function<void(Motor&)> guion_;

    IdVentana siguiente_id_ = 1;
    std::map<IdVentana, std::unique_ptr<VentanaMemoria>> ventanas_;
    std::map<std::pair<IdVentana, armazon::Consulta>, std::string> fallos_consulta_;
    std::map<std::pair<IdVentana, std::size_t>, std::string> fallos_peticion_;
    std::map<IdVentana, std::string> fallos_eventos_;
    bool exigir_oyentes_ = false;
    std::map<PuntoFallo, std::string> fallos_;
    armazon::Imagen decodificada_{1, 1, {255, 255, 255, 255}};
    std::vector<std::vector<std::uint8_t>> decodificadas_;
    std::optional<armazon::Imagen> icono_predeterminado_;

    std::vector<armazon::Monitor> monitores_;
    std::size_t principal_ = 0;
    std::optional<armazon::Menu> menu_app_;
    std::size_t cambios_menu_ = 0;
    std::map<armazon::IdBandeja, BandejaMemoria> bandejas_;
    std::vector<std::pair<std::string, armazon::EventoPagina>> eventos_;
    std::uint32_t siguiente_oyente_ = 1;
};

// What reiniciar_proceso throws: in a test the process cannot start again, so the restart ends
// the test's call instead.
struct Reinicio {};

}  // namespace tirk::memoria

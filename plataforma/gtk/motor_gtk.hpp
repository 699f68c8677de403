#pragma once

// Inside of the GTK back end, shared by its sources only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/armazon/motor.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/gtk.hpp"
#include "plataforma/gtk/latido.hpp"

namespace tirk::gtk {

inline constexpr std::string_view kObjetivo = "tirk_shell::gtk";

class MotorGtk;
struct ElementoBandeja;

// One window with its web view.
struct VentanaGtk {
    MotorGtk* motor = nullptr;
    armazon::IdVentana id = 0;
    std::string etiqueta;
    GtkWindow* ventana = nullptr;
    GtkWidget* caja = nullptr;
    GtkWidget* barra_menu = nullptr;
    ObjetoG<GtkAccelGroup> aceleradores;
    WebKitWebView* web = nullptr;
    ObjetoG<WebKitUserContentManager> contenido;
    ObjetoG<GtkCssProvider> estilo;
    // Handlers on the web view and the content manager, which may outlive this record.
    Conexiones senales;

    bool menu_oculto = false;
    bool menu_app = true;
    bool escuchando_fallos = false;
    bool destruyendo = false;
    // A started load is told to the program only once its main resource is accepted (see
    // navegacion.cpp), and its end only when its start was told: `carga_contada` for the load under
    // way, `fin_pendiente` while the page last told has not finished.
    bool carga_contada = false;
    bool fin_pendiente = false;
    std::string direccion_carga;
    // How the view judges the top frame's navigations (navegacion.cpp, extension/arriba.hpp).
    struct Arriba {
        // The last address the top frame was let into, so that nothing asks about it again.
        std::string juzgada;
        // The navigations named to the web process as the view answered them, by number, and
        // whether the last one named may still stand there as anything but Nada.
        std::uint64_t nombradas = 0;
        bool nombre_en_pie = false;
        // The latest of those let go without knowing whose they were, until judged: the top
        // document that leaves for one says which.
        struct Sospechosa {
            std::uint64_t numero = 0;
            std::string uri;  // empty once judged
            bool se_envia_de_nuevo = false;
            armazon::Gesto gesto;  // of its action
        };
        std::array<Sospechosa, 16> sospechosas{};
    } arriba;
    // The user's presses, keys and touches on the page, counted, with the moments of the latest
    // (gestos.cpp), and the latest whose gesture an address the engine never loads has been given
    // to the filter with: one gesture offers one.
    std::uint64_t entradas = 0;
    std::array<std::uint64_t, 16> momentos_entradas{};
    std::uint64_t entrada_gastada = 0;
    // The keys held down on the page, by their key code: X repeats a held key as presses.
    std::set<guint16> teclas_abajo;
    // The latest navigation action the engine asked about, and its gesture (gestos.cpp).
    struct UltimaAccion {
        std::string uri;
        armazon::Gesto gesto;
    } ultima_accion;
    // The last page of an address of its own the top frame committed (the window's first address
    // until then), and whether the window is on its way back to it (volver_a_la_aceptada).
    std::string aceptada;
    bool volviendo = false;
    // The top frame's load under way was a form's (its body is not sent again).
    bool por_formulario = false;
    bool en_carga = false;
    GdkWindowState estado = GdkWindowState(0);
    // States asked of the window manager that it has not acted on yet (see peticiones.cpp).
    struct EstadoPedido {
        GdkWindowState mascara = GdkWindowState(0);
        GdkWindowState valor = GdkWindowState(0);
        std::uint64_t momento_ms = 0;
    } estado_pedido;
    std::optional<armazon::TamanoLogico> minimo;
    bool minimizable = true;
    bool maximizable = true;
    // Resizing a window without the system's frame from its edges (see eventos_ventana.cpp): the
    // presses and the pointer's moves, heard before the widget under the pointer; the window
    // under it that wears an edge's cursor, with the cursor the page last gave it.
    struct Bordes {
        ObjetoG<GtkGesture> pulsacion;
        ObjetoG<GtkEventController> movimiento;
        std::array<ObjetoG<GdkCursor>, 8> cursores;  // by GdkWindowEdge, made when first needed
        ObjetoG<GdkWindow> vestida;
        ObjetoG<GdkCursor> cursor_pagina;
        GdkCursor* puesto = nullptr;
        gulong aviso = 0;  // the handler that keeps the edge's cursor on `vestida`
        // While an edge's press waits to move or be held before its resize is asked, the wait's
        // main-loop source (see eventos_ventana.cpp).
        guint espera_arrastre = 0;
        // The window manager was asked for the resize of the last press (see eventos_ventana.cpp).
        bool pedida = false;
        // The last left press, the edges' (with the side it resizes from) or the page's: the
        // presses GDK counts as the same click follow it, and so does the rest of its sequence.
        struct Pulsacion {
            bool hubo = false;
            guint32 momento = 0;
            double x = 0;  // on the screen
            double y = 0;
            std::optional<GdkWindowEdge> lado;
        } ultima;
    } bordes;
    // Our own resize or move by the pointer, from its start until the pointer is seen free again,
    // and whether a grab took the pointer as a button went down over the window (see
    // eventos_ventana.cpp).
    struct Agarre {
        bool propio = false;
        bool tomado = false;
    } agarre;
    // The window's focus as X tells it (see eventos_ventana.cpp): the window whose focus changes
    // are read, whether X last told it has the focus, whether a grab that leaves the window holds
    // the keyboard, and the focus GDK was last given.
    struct FocoX {
        ObjetoG<GdkWindow> escuchada;
        bool tiene = false;
        bool fuera = false;
        bool dicho = false;
    } foco;
    // The window's showings as the X server orders them: the request that began the last one. An
    // event the server made before it showed the window again belongs to an earlier showing (see
    // eventos_ventana.cpp).
    struct Series {
        unsigned long muestra = 0;
    } series;

    // The last press on the web view, for a window drag asked by the page afterwards.
    guint boton = 1;
    guint32 momento = GDK_CURRENT_TIME;

    // Unresponsive page: WebKit's own flag and our heartbeat.
    VigiaLatido latido;
    bool latido_en_vuelo = false;
    guint fuente_latido = 0;
    // Pending check of WebKit's "unresponsive" (see proceso_web.cpp).
    guint fuente_sin_respuesta = 0;
    // A hung process ended by us to load another page: its end is no failure to report.
    bool relevo_proceso = false;

    // The page bridge (see puente.hpp): the document that greeted last, by the web process's
    // number, how many greetings came so far, and the wait for the next one.
    std::uint64_t documento = 0;
    std::uint64_t saludos = 0;
    std::uint64_t saludos_al_empezar = 0;  // as the load under way started
    guint fuente_saludo = 0;
    int sin_saludo_seguidos = 0;  // documents in a row that never greeted

    // An activation token handed over by a second launch, used by the next present.
    std::optional<std::string> id_arranque;
};

class MotorGtk final : public armazon::Motor, public std::enable_shared_from_this<MotorGtk> {
  public:
    explicit MotorGtk(OpcionesMotor opciones);
    ~MotorGtk() override;

    void conectar(armazon::Receptor& receptor) override;
    [[nodiscard]] bool es_hilo_principal() const override;
    bool publicar(std::function<void()> trabajo) override;
    int ejecutar() override;
    void terminar(int codigo) override;
    [[noreturn]] void reiniciar_proceso() override;

    [[nodiscard]] armazon::Res<armazon::IdVentana> crear_ventana(
        const armazon::DescripcionVentana& descripcion) override;
    armazon::Hecho pedir(armazon::IdVentana id, const armazon::Peticion& peticion) override;
    [[nodiscard]] armazon::Res<armazon::ValorConsulta> consultar(
        armazon::IdVentana id, armazon::Consulta consulta) override;
    armazon::Res<armazon::Entrega> entregar_evento(armazon::IdVentana id,
                                                   const armazon::EventoPagina& evento) override;
    armazon::Hecho escuchar_fallo_proceso(armazon::IdVentana id) override;

    [[nodiscard]] armazon::Res<std::optional<armazon::Monitor>> monitor_principal() override;
    [[nodiscard]] armazon::Res<std::vector<armazon::Monitor>> monitores() override;
    [[nodiscard]] armazon::Res<std::optional<armazon::Monitor>> monitor_en(
        armazon::PosicionLogica punto) override;

    armazon::Hecho fijar_menu_app(const std::optional<armazon::Menu>& menu) override;
    armazon::Hecho menu_cambiado(const std::shared_ptr<armazon::detalle::NodoMenu>& nodo) override;

    [[nodiscard]] armazon::Res<armazon::IdBandeja> crear_bandeja(
        const armazon::DescripcionBandeja& descripcion) override;
    armazon::Hecho cambiar_bandeja(armazon::IdBandeja id,
                                   const armazon::DescripcionBandeja& descripcion) override;
    [[nodiscard]] armazon::Res<std::optional<armazon::RectanguloLogico>> rectangulo_bandeja(
        armazon::IdBandeja id) override;

    [[nodiscard]] armazon::Res<armazon::Imagen> decodificar_imagen(
        std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::optional<armazon::Imagen> icono_predeterminado() const override {
        return opciones_.icono;
    }

    [[nodiscard]] armazon::FabricaComplementos& complementos() override;

    // ---- For the back end's own sources ---------------------------------------------------
    [[nodiscard]] armazon::Receptor* receptor() const { return receptor_; }
    [[nodiscard]] const std::string& identificador() const { return opciones_.identificador; }
    // The session bus, connected at the first need and kept: GLib drops what a connection has
    // not sent yet when its last reference goes.
    [[nodiscard]] armazon::Res<GDBusConnection*> bus_sesion();
    [[nodiscard]] const std::vector<std::string>& argumentos() const {
        return opciones_.argumentos;
    }
    [[nodiscard]] std::chrono::milliseconds espera_instancia() const {
        return opciones_.espera_instancia;
    }
    [[nodiscard]] std::chrono::milliseconds espera_saludo() const {
        return opciones_.espera_saludo;
    }
    // Initialises GTK and the web context once; false without a display.
    bool asegurar_gtk();
    [[nodiscard]] VentanaGtk* buscar(armazon::IdVentana id);
    [[nodiscard]] VentanaGtk* buscar_web(WebKitWebView* web);
    // The live windows, in creation order (a handler called for one may destroy another).
    [[nodiscard]] std::vector<armazon::IdVentana> ids() const;
    // Called by the window when GTK has destroyed it.
    void olvidar(armazon::IdVentana id);
    // Work that must happen before the process is replaced (the single-instance socket).
    void antes_de_reiniciar(std::function<void()> trabajo);
    // The next present of a window uses this activation token.
    void fijar_id_arranque(std::string id);

    [[nodiscard]] const std::optional<armazon::Menu>& menu_app() const { return menu_app_; }
    // Hands `ventana` the window icon in every size there is, each time it is realized.
    void poner_iconos(GtkWindow* ventana);
    [[nodiscard]] WebKitWebContext* contexto_web() const { return contexto_web_.get(); }
    // Whether the pages' web processes get the bridge's extension at all.
    [[nodiscard]] bool con_puente() const { return !carpeta_extension_.empty(); }
    // The value of the mark the view puts on its own loads of the top (see extension/arriba.hpp).
    [[nodiscard]] const std::string& marca_juzgada() const { return marca_juzgada_; }

  private:
    void vaciar_cola();
    void preparar_contexto_web();
    void preparar_iconos();
    void devolver_iconos_previos();
    void preparar_extension();
    void avisar_sin_puente(const std::string& causa);
    // Logs why the bridge has no folder, once the program's setup (and with it its log) is done.
    void contar_sin_puente();

    OpcionesMotor opciones_;
    // The program's real path, read at start.
    std::filesystem::path ejecutable_;
    armazon::Receptor* receptor_ = nullptr;
    std::thread::id hilo_principal_;
    bool gtk_listo_ = false;
    bool gtk_probado_ = false;

    std::mutex mutex_cola_;
    std::deque<std::function<void()>> cola_;
    guint fuente_cola_ = 0;
    bool vivo_ = true;  // under mutex_cola_

    BucleG bucle_;
    bool terminado_ = false;
    int codigo_ = 0;
    std::vector<guint> fuentes_senales_;
    // Handlers on GTK's settings and the web context, which outlive the back end.
    Conexiones senales_;

    ObjetoG<WebKitWebContext> contexto_web_;
    std::string carpeta_extension_;
    std::string marca_juzgada_;
    std::optional<std::string> causa_sin_puente_;
    ObjetoG<GDBusConnection> bus_sesion_;
    // Whether the artwork the large icons are made from could be read.
    bool con_icono_grande_ = false;
    // GTK's default icons as they were before this back end put its own there.
    std::optional<std::vector<ObjetoG<GdkPixbuf>>> iconos_previos_;
    armazon::IdVentana siguiente_id_ = 1;
    std::map<armazon::IdVentana, std::unique_ptr<VentanaGtk>> ventanas_;
    std::optional<armazon::Menu> menu_app_;
    std::optional<std::string> id_arranque_;

    // bandeja_gtk.cpp
    struct BandejaGtk {
        armazon::DescripcionBandeja descripcion;
        // The item on the session bus and its stand-in where no watcher runs; shared so that a
        // late D-Bus reply can tell whether it is still there.
        std::shared_ptr<ElementoBandeja> elemento;
        std::optional<armazon::Imagen> icono_puesto;
    };
    void poner_bandeja(armazon::IdBandeja id, BandejaGtk& b, bool con_menu = true);
    void rehacer_menus_bandeja();
    armazon::IdBandeja siguiente_bandeja_ = 1;
    std::map<armazon::IdBandeja, BandejaGtk> bandejas_;

    std::vector<std::function<void()>> antes_de_reiniciar_;
    std::unique_ptr<armazon::FabricaComplementos> fabrica_;
};

// ---- ventana.cpp and the window's other sources (see ventana_gtk.hpp) --------------------------
[[nodiscard]] armazon::Res<std::unique_ptr<VentanaGtk>> construir_ventana(
    MotorGtk& motor, armazon::IdVentana id, const armazon::DescripcionVentana& descripcion);
armazon::Hecho pedir_a_ventana(VentanaGtk& v, const armazon::Peticion& peticion);
[[nodiscard]] armazon::Res<armazon::ValorConsulta> consultar_ventana(VentanaGtk& v,
                                                                     armazon::Consulta consulta);
[[nodiscard]] armazon::Monitor monitor_de(GdkMonitor* monitor);
// One event (puente::texto_evento) to the document that greeted last (mensajes_puente.cpp).
void enviar_evento(VentanaGtk& v, const std::string& texto);
// Puts the application menu (or none) on one window.
void poner_barra_menu(VentanaGtk& v);

// ---- menu_gtk.cpp ------------------------------------------------------------------------
// Builds a GTK menu from one of ours; activations reach the receptor. `web` receives the
// editing items (copy, paste ...), `aceleradores` the key bindings (both may be null).
[[nodiscard]] GtkWidget* construir_menu_gtk(MotorGtk& motor, const armazon::Menu& menu, bool barra,
                                            WebKitWebView* web, GtkAccelGroup* aceleradores);
// Undo and redo by their keys in `web`, whose parent `contenedor` is.
void deshacer_con_teclas(GtkWidget* contenedor, WebKitWebView* web);

// ---- complementos_gtk.cpp ------------------------------------------------------------------
[[nodiscard]] std::unique_ptr<armazon::FabricaComplementos> crear_fabrica(MotorGtk& motor);

}  // namespace tirk::gtk

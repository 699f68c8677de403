#pragma once

// Windows with their web view, found by label. Requests made on the main thread are carried out
// at once; made on another thread they are posted to the event loop, and queries wait for the
// answer. A close request is always posted, so it takes effect only after the command that
// asked for it has answered; until then the window is still found by its label. Destroying a
// window skips the close request altogether.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plataforma/armazon/menu.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

class App;
class Ventana;

namespace detalle {
struct Nucleo;
}

// ---- Events of a window -----------------------------------------------------------------

namespace evento_ventana {
struct Redimensionada {
    TamanoFisico tamano;  // inner size
};
struct Movida {
    PosicionFisica posicion;  // outer position
};
// Asked to close (by the user or by a close request). Unless prevented, the window is
// destroyed after every handler has run.
struct CierrePedido {
    std::shared_ptr<bool> prevenido = std::make_shared<bool>(false);
    void prevenir() const { *prevenido = true; }
};
// Reported by the back end alone, whoever asked for the destruction: the window is forgotten
// and its handlers hear of it once.
struct Destruida {};
struct Foco {
    bool enfocada = false;
};
struct EscalaCambiada {
    double escala = 1.0;
    TamanoFisico tamano;
};
struct TemaCambiado {
    Tema tema = Tema::Claro;
};
}  // namespace evento_ventana

using EventoVentana =
    std::variant<evento_ventana::Redimensionada, evento_ventana::Movida,
                 evento_ventana::CierrePedido, evento_ventana::Destruida, evento_ventana::Foco,
                 evento_ventana::EscalaCambiada, evento_ventana::TemaCambiado>;

// ---- Web-view notices ---------------------------------------------------------------------

enum class FaseCarga { Iniciada, Terminada };
struct CargaPagina {
    std::string direccion;
    FaseCarga fase = FaseCarga::Iniciada;
};

// A failed web-view process, in the kinds the program's recovery distinguishes. The numbers
// are the ones the log lines show.
enum class ProcesoWeb : std::int32_t {
    Navegador = 0,                 // the browser process
    Renderizador = 1,              // a render process that ended
    RenderizadorSinRespuesta = 2,  // a render process that stopped answering
    Marco = 3,                     // a frame's render process
    Utilidad = 4,
    AyudanteSandbox = 5,
    Gpu = 6,
    Otro = 7,
};
enum class RazonFallo : std::uint32_t {
    Inesperada = 0,
    SinRespuesta = 1,
    Terminado = 2,  // ended on request
    SeCayo = 3,
    NoArranco = 4,
    SinMemoria = 5,
    PerfilBorrado = 6,
};
struct FalloProceso {
    ProcesoWeb tipo = ProcesoWeb::Renderizador;
    std::optional<RazonFallo> razon;
    std::optional<std::int32_t> codigo_salida;
};

// A download that the web view is about to start or has finished. The hook may change the
// destination of a requested one; its answer says whether the download goes ahead.
struct DescargaTerminada {
    std::string direccion;
    std::optional<std::filesystem::path> guardada;
    bool exito = false;
};
struct DescargaPedida {
    std::string direccion;
    std::filesystem::path destino;
    // Set by the shell when the hook lets the download go on: hands that download's end to the
    // same hook, also once its window is gone (a recreation), so that what the hook holds for
    // it is always let go. The back end calls it instead of the window's hook.
    std::function<void(DescargaTerminada&)> al_terminar;
};
using EventoDescarga = std::variant<DescargaPedida, DescargaTerminada>;

// ---- Building ---------------------------------------------------------------------------------

// A page of the local origin ("index.html", "llamada.html?llamada=..."), or any address.
struct PaginaLocal {
    std::string ruta;
};
struct DireccionExterna {
    std::string direccion;
};
using DestinoVentana = std::variant<PaginaLocal, DireccionExterna>;

using AlCargarPagina = std::function<void(Ventana&, const CargaPagina&)>;
// The user's gesture behind what a page asks of its window now (to go somewhere, to open a new
// window), as the back end reads it: the window's inputs it may come from (presses, keys that are
// not repeats, touches), numbered by each window from 1. The engine says only that the ask is the
// user's, and a busy page hears an input late, maybe after the next one came: the latest input,
// and those before it recent enough for the page to be still hearing them. None ({0, 0}) when
// the engine reads the ask as the page's own doing. An engine may read as the user's what another
// document's script does while the input is handled (its blur, focus or message handlers).
struct Gesto {
    IdVentana ventana = 0;
    std::uint64_t desde = 0;
    std::uint64_t hasta = 0;
    [[nodiscard]] bool del_usuario() const { return hasta != 0; }
};

using AlNavegar =
    std::function<bool(const std::string& direccion, const Gesto& gesto)>;  // false cancels
// Asked to open a new window on an address; false denies it (the only answer the program uses).
using AlVentanaNueva = std::function<bool(const std::string& direccion, const Gesto& gesto)>;
using AlCambiarTitulo = std::function<void(Ventana&, const std::string& titulo)>;
using AlDescargar = std::function<bool(Ventana&, EventoDescarga&)>;
using AlEventoVentana = std::function<void(Ventana&, const EventoVentana&)>;
using AlFalloProceso = std::function<void(const FalloProceso&)>;

// Everything a back end needs to build one window and its web view.
struct DescripcionVentana {
    std::string etiqueta;
    DestinoVentana destino = PaginaLocal{"index.html"};
    std::string titulo;
    std::optional<TamanoLogico> tamano_interior;
    std::optional<TamanoLogico> tamano_minimo;
    std::optional<PosicionLogica> posicion;  // absent: the system places it
    bool visible = true;
    bool enfocada = true;  // window and web view
    bool decoraciones = true;
    bool sombra = true;
    bool redimensionable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool cerrable = true;
    bool siempre_encima = false;
    bool saltar_barra_tareas = false;
    bool transparente = false;
    bool arrastrar_soltar_nativo = true;  // the web view's own file drop handling
    // Whether the application's menu bar (and its shortcuts) goes into this window; a small
    // secondary window keeps its size without it.
    bool menu_app = true;
    std::optional<ColorRgba> color_fondo;
    std::optional<ColorRgba> color_fondo_webview;
    // Run in the top frame only, before the page's own scripts, at every document creation.
    std::optional<std::string> script_inicio;
};

class ConstructorVentana {
  public:
    ConstructorVentana(const App& app, std::string etiqueta, DestinoVentana destino);

    ConstructorVentana& titulo(std::string texto);
    ConstructorVentana& tamano_interior(double ancho, double alto);
    ConstructorVentana& tamano_minimo(double ancho, double alto);
    ConstructorVentana& posicion(double x, double y);
    ConstructorVentana& visible(bool si);
    ConstructorVentana& enfocada(bool si);
    ConstructorVentana& decoraciones(bool si);
    ConstructorVentana& sombra(bool si);
    ConstructorVentana& redimensionable(bool si);
    ConstructorVentana& minimizable(bool si);
    ConstructorVentana& maximizable(bool si);
    ConstructorVentana& cerrable(bool si);
    ConstructorVentana& siempre_encima(bool si);
    ConstructorVentana& saltar_barra_tareas(bool si);
    ConstructorVentana& transparente(bool si);
    ConstructorVentana& arrastrar_soltar_nativo(bool si);
    ConstructorVentana& menu_app(bool si);
    ConstructorVentana& color_fondo(ColorRgba color);
    ConstructorVentana& color_fondo_webview(ColorRgba color);
    ConstructorVentana& script_inicio(std::string script);

    ConstructorVentana& al_cargar_pagina(AlCargarPagina manejador);
    ConstructorVentana& al_navegar(AlNavegar manejador);
    ConstructorVentana& al_ventana_nueva(AlVentanaNueva manejador);
    ConstructorVentana& al_cambiar_titulo(AlCambiarTitulo manejador);
    ConstructorVentana& al_descargar(AlDescargar manejador);

    [[nodiscard]] const DescripcionVentana& descripcion() const { return descripcion_; }

    // Fails when the label is in use or the back end cannot build it. Main thread only.
    [[nodiscard]] Res<Ventana> construir();

  private:
    std::shared_ptr<detalle::Nucleo> nucleo_;
    DescripcionVentana descripcion_;
    AlCargarPagina al_cargar_;
    AlNavegar al_navegar_;
    AlVentanaNueva al_ventana_nueva_;
    AlCambiarTitulo al_titulo_;
    AlDescargar al_descargar_;
};

// ---- Requests -----------------------------------------------------------------------------

// Every request a back end carries out on a window, one type each, so that the headless back
// end can record them as they came.
namespace peticion {
struct Mostrar {};
struct Ocultar {};
struct Minimizar {};
struct Desminimizar {};
struct Maximizar {};
struct Desmaximizar {};
struct Enfocar {};   // acts only when the window is visible and not minimized
struct Cerrar {};    // raises the close request; always posted
struct Destruir {};  // the back end reports evento_ventana::Destruida before answering
struct PantallaCompleta {
    bool activa = false;
};
struct SiempreEncima {
    bool activo = false;
};
struct SaltarBarraTareas {
    bool activo = false;
};
struct Titulo {
    std::string texto;
};
struct Posicion {
    PosicionFisica posicion;
};
struct FijarPosicionLogica {
    PosicionLogica posicion;
};
struct TamanoInterior {
    TamanoLogico tamano;
};
struct TamanoInteriorFisico {
    TamanoFisico tamano;
};
struct TamanoMinimo {
    std::optional<TamanoLogico> tamano;
};
// Critical: flash until the window comes to the front. Nothing when the window is active.
struct Atencion {
    bool critica = true;
};
struct Decoraciones {
    bool activas = true;
};
struct FijarTema {
    std::optional<Tema> tema;  // none: follow the system
};
struct OcultarMenu {};
struct Zoom {
    double factor = 1.0;
};
struct Navegar {
    std::string direccion;
};
struct Recargar {};
struct Evaluar {
    std::string script;
};
// The badge over the window's task bar button (none: remove it) and the count it stands for,
// which docks without overlay icons draw themselves.
struct IconoSuperpuesto {
    std::optional<Imagen> icono;
    std::int64_t cuenta = 0;
};
struct QuitarEfectos {};
// The blurred, see-through backdrop behind a transparent window, where the system draws one.
struct FondoDifuminado {};
struct ColorFondo {
    ColorRgba color;
};
struct ColorFondoWebview {
    ColorRgba color;
};
struct MenuEmergente {
    Menu menu;
    PosicionLogica posicion;  // from the top-left corner of the client area
};
struct EmpezarArrastre {};
struct AlternarMaximizado {};
}  // namespace peticion

using Peticion =
    std::variant<peticion::Mostrar, peticion::Ocultar, peticion::Minimizar, peticion::Desminimizar,
                 peticion::Maximizar, peticion::Desmaximizar, peticion::Enfocar, peticion::Cerrar,
                 peticion::Destruir, peticion::PantallaCompleta, peticion::SiempreEncima,
                 peticion::SaltarBarraTareas, peticion::Titulo, peticion::Posicion,
                 peticion::FijarPosicionLogica, peticion::TamanoInterior,
                 peticion::TamanoInteriorFisico, peticion::TamanoMinimo, peticion::Atencion,
                 peticion::Decoraciones, peticion::FijarTema, peticion::OcultarMenu, peticion::Zoom,
                 peticion::Navegar, peticion::Recargar, peticion::Evaluar,
                 peticion::IconoSuperpuesto, peticion::QuitarEfectos, peticion::FondoDifuminado,
                 peticion::ColorFondo, peticion::ColorFondoWebview, peticion::MenuEmergente,
                 peticion::EmpezarArrastre, peticion::AlternarMaximizado>;

// Queries and their answers.
enum class Consulta {
    Visible,
    Minimizada,
    Maximizada,
    PantallaCompleta,
    Enfocada,
    Decorada,
    Redimensionable,
    PosicionExterior,
    TamanoExterior,
    TamanoInterior,
    Escala,
    MonitorActual,
    Direccion,
    Titulo,
};
using ValorConsulta =
    std::variant<bool, PosicionFisica, TamanoFisico, double, std::optional<Monitor>, std::string>;

// ---- The handle ---------------------------------------------------------------------------

class Ventana {
  public:
    Ventana(std::shared_ptr<detalle::Nucleo> nucleo, IdVentana id, std::string etiqueta);

    [[nodiscard]] const std::string& etiqueta() const { return etiqueta_; }
    [[nodiscard]] IdVentana id() const { return id_; }
    [[nodiscard]] App app() const;
    // Whether this very window (not another one under the same label) still exists.
    [[nodiscard]] bool existe() const;

    Hecho mostrar();
    Hecho ocultar();
    Hecho minimizar();
    Hecho desminimizar();
    Hecho maximizar();
    Hecho desmaximizar();
    Hecho enfocar();
    Hecho cerrar();
    Hecho destruir();
    Hecho fijar_pantalla_completa(bool activa);
    Hecho fijar_siempre_encima(bool activo);
    Hecho fijar_saltar_barra_tareas(bool activo);
    Hecho fijar_titulo(std::string texto);
    Hecho fijar_posicion(PosicionFisica posicion);
    Hecho fijar_posicion_logica(PosicionLogica posicion);
    Hecho fijar_tamano_interior(TamanoLogico tamano);
    Hecho fijar_tamano_interior_fisico(TamanoFisico tamano);
    Hecho fijar_tamano_minimo(std::optional<TamanoLogico> tamano);
    Hecho pedir_atencion(bool critica = true);
    Hecho fijar_decoraciones(bool activas);
    Hecho fijar_tema(std::optional<Tema> tema);
    Hecho ocultar_menu();
    Hecho fijar_zoom(double factor);
    Hecho navegar(std::string direccion);
    Hecho recargar();
    // Runs a script of the program's in the top document, in the page's own world (its globals,
    // its listeners), as no gesture of the user's: the page does not count as used for it.
    Hecho evaluar(std::string script);
    Hecho fijar_icono_superpuesto(std::optional<Imagen> icono, std::int64_t cuenta);
    Hecho quitar_efectos();
    Hecho pedir_fondo_difuminado();
    Hecho fijar_color_fondo(ColorRgba color);
    Hecho fijar_color_fondo_webview(ColorRgba color);
    Hecho mostrar_menu_emergente(Menu menu, PosicionLogica posicion);
    Hecho pedir(Peticion peticion);

    [[nodiscard]] Res<bool> es_visible() const;
    [[nodiscard]] Res<bool> esta_minimizada() const;
    [[nodiscard]] Res<bool> esta_maximizada() const;
    [[nodiscard]] Res<bool> esta_en_pantalla_completa() const;
    [[nodiscard]] Res<bool> esta_enfocada() const;
    [[nodiscard]] Res<bool> esta_decorada() const;
    [[nodiscard]] Res<bool> es_redimensionable() const;
    [[nodiscard]] Res<PosicionFisica> posicion_exterior() const;
    [[nodiscard]] Res<TamanoFisico> tamano_exterior() const;
    [[nodiscard]] Res<TamanoFisico> tamano_interior() const;
    [[nodiscard]] Res<double> factor_escala() const;
    [[nodiscard]] Res<std::optional<Monitor>> monitor_actual() const;
    [[nodiscard]] Res<std::string> direccion() const;  // the web view's current address
    // Whether the window's page is still loading (from the window's creation, or a page's start,
    // until that page has loaded): such a page has no listeners yet. False for a window gone.
    [[nodiscard]] bool cargando_pagina() const;
    [[nodiscard]] Res<std::string> titulo() const;
    [[nodiscard]] Res<ValorConsulta> consultar(Consulta consulta) const;

    // Window events (resize, move, close request, destruction, focus, scale, theme). Handlers
    // run on the main thread, in the order they were added.
    void al_evento(AlEventoVentana manejador);

    // Listens for failures of this web view's processes (crash, out of memory, unresponsive
    // page). The handler runs on the main thread.
    Hecho escuchar_fallo_proceso(AlFalloProceso manejador);

    friend bool operator==(const Ventana& a, const Ventana& b) { return a.id_ == b.id_; }

  private:
    std::shared_ptr<detalle::Nucleo> nucleo_;
    IdVentana id_;
    std::string etiqueta_;
};

}  // namespace tirk::armazon

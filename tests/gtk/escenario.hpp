#pragma once

// A real application on the GTK back end, for the tests that need a display: test pages on the
// local origin and on two loopback http origins, one window "prueba", a test command table and
// a capability that grants it to the window on the local origin and on the first loopback
// origin (the second one is granted nothing).

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/armazon/armazon.hpp"
#include "plataforma/gtk/gtk.hpp"

namespace tirk::gtk::prueba {

// Every window of the program's that has a navigation filter, by its label.
inline constexpr const char* kVentanasConFiltro[] = {
    "principal", "secundaria", "sala-pantalla", "acceso-rapido", "visor", "llamada-entrante"};

struct Llamada {
    std::string comando;
    armazon::Json args;
    std::string direccion;
    std::string ventana;
};

// A loopback http server in a thread of its own.
class Servidor {
  public:
    Servidor();
    ~Servidor();
    void pagina(const std::string& ruta, std::string html);
    // Served with a "Content-Security-Policy" header of that value.
    void con_politica(const std::string& ruta, std::string html, std::string politica);
    // Answered to a form sent by POST, `ms` after its body came.
    void formulario(const std::string& ruta, std::string html, int ms = 0);
    // Served as a download: "Content-Disposition: attachment".
    void adjunto(const std::string& ruta, std::string contenido);
    // Answered with a redirect (302) to `destino`.
    void redireccion(const std::string& ruta, std::string destino);
    // Answered `ms` after the request came: with no content (204), which cancels a navigation
    // to it, or with a page.
    void vacia(const std::string& ruta, int ms);
    void lenta(const std::string& ruta, std::string html, int ms, std::string tipo = "text/html");
    // Its headers at once, its page `ms` later: the navigation to it has been taken (the page
    // before hears it is leaving) long before anything of the new page comes.
    void tardia(const std::string& ruta, std::string html, int ms);
    // Every request it has received, as "GET /ruta?consulta", whether it had a page or not.
    [[nodiscard]] std::vector<std::string> pedidas() const;
    [[nodiscard]] std::string origen() const;  // "http://127.0.0.1:<port>"
    [[nodiscard]] std::string direccion(const std::string& ruta) const { return origen() + ruta; }

  private:
    httplib::Server servidor_;
    int puerto_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> pedidas_;
    std::thread hilo_;
};

class Escenario {
  public:
    Escenario();
    ~Escenario();

    // Pages of the local origin, by key ("/index.html"), and how long the shell takes to serve
    // some of them (it holds the main thread meanwhile, as a slow disk would).
    std::map<std::string, std::string> locales;
    std::map<std::string, int> demora_local_ms;
    Servidor remoto;  // granted
    Servidor otro;    // another origin, granted nothing

    // The window's label, and its first page: by default the local "index.html".
    std::string etiqueta = "prueba";
    armazon::DestinoVentana destino = armazon::PaginaLocal{"index.html"};
    // The program's own grants instead of the test's: its permission table, the main window's
    // built-in capability, and its four run-time ones with `remoto` as the service's origin.
    // The test's commands are then granted to nobody.
    bool permisos_del_programa = false;
    std::optional<std::string> script_inicio;
    std::function<bool(const std::string&)> filtro;
    std::function<bool(const std::string&)> ventana_nueva;
    // In their place, hooks that hear the user's gesture behind each ask as well.
    armazon::AlNavegar filtro_con_gesto;
    armazon::AlVentanaNueva ventana_nueva_con_gesto;
    std::function<bool(armazon::EventoDescarga&)> descarga;
    // The application data folder's parent (the window-state file lives below it); with
    // `estado_ventanas` that plug-in is registered.
    std::optional<std::filesystem::path> datos;
    bool estado_ventanas = false;
    // Extra set-up once the window exists (and, with `instancia`, the second-launch handler).
    std::function<void(armazon::App&, armazon::Ventana&)> al_preparar;
    std::function<void(armazon::App&, std::vector<std::string>, std::string)> al_segunda;
    bool instancia = false;
    std::string identificador = "chat.tirk.prueba.gtk";
    // A global shortcut ("Control+Alt+Z") through the back end's plug-in, and what its press does
    // on the main thread.
    std::optional<std::string> atajo;
    std::function<void(armazon::App&)> al_atajo;
    // Commands of the test beyond the built-in ones ("eco", "falla", "crudo", "fin"); false
    // when it is not one of them.
    std::function<bool(armazon::Invocacion&)> al_invocar;
    // What "fin" does: by default, the first one ends the loop.
    std::function<void(armazon::App&, const armazon::Json&)> al_fin;
    // The end for a page granted nothing: a title that starts with "fin " ends the loop, and
    // the rest of it, JSON, goes into `fines`.
    bool fin_por_titulo = false;
    // How long the back end waits for a new document to greet the bridge; by default its own.
    std::optional<std::chrono::milliseconds> espera_saludo;
    // The windows' icon: a small drawing and the artwork of the larger sizes.
    std::optional<armazon::Imagen> icono;
    std::string icono_grande;

    // Runs the application until it exits (or `limite_s` passes: exit code 99).
    int ejecutar(int limite_s = 60);

    std::vector<Llamada> llamadas;
    std::vector<armazon::CargaPagina> cargas;
    std::vector<std::string> titulos;
    std::vector<armazon::EventoEjecucion::Tipo> eventos;
    std::optional<int> codigo_pedido;  // of the first exit request; -1 when it had none
    std::vector<armazon::Json> fines;
    std::optional<armazon::App> app;
};

// Runs a program with its arguments (no shell); answers its standard output, or none when it
// failed.
std::optional<std::string> correr(std::vector<std::string> argv);
// Clicks inside the test window, at a point of its page: a real click, the user's own gesture.
void pulsar(int x, int y);

// The test program's own WebKit processes, for the crash test.
[[nodiscard]] std::vector<int> procesos_web();

}  // namespace tirk::gtk::prueba

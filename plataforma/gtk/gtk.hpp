#pragma once

// The real shell on Linux: GTK 3 windows with WebKitGTK 4.1 web views, the GLib main loop as the
// event loop, and the plug-ins that have a true Linux form. Nothing here includes a GTK header,
// so the program can choose this back end without seeing the toolkit.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/armazon/motor.hpp"
#include "plataforma/sistema/caja_mensaje.hpp"
#include "plataforma/sistema/lista_saltos.hpp"
#include "plataforma/sistema/sonda_webview.hpp"

namespace tirk::gtk {

struct OpcionesMotor {
    // The process's command line, program path first: deep links come from it, and a restart
    // starts the program again with it.
    std::vector<std::string> argumentos;
    // The name the desktop shows for the program (the About dialog's title among others).
    std::string nombre;
    // The default icon of every window, drawn for 16 pixels, and the artwork (an image file's
    // bytes) the larger sizes are scaled from: window switchers, docks and scaled screens ask
    // for up to 256.
    std::optional<armazon::Imagen> icono;
    std::string icono_grande;
    // The name of the program's desktop entry without ".desktop": docks that draw an unread
    // count find the program's launcher by it. Empty: no dock is told.
    std::string identificador;
    // Where the web views keep cookies, storage and cache; absent: WebKit's own default.
    std::optional<std::filesystem::path> carpeta_datos_web;
    // How long a later launch waits for the running instance to take its command line; past
    // it, the later launch ends all the same.
    std::chrono::milliseconds espera_instancia{10'000};
    // How long a new document may take to greet the page bridge before the window is reported
    // as one whose page cannot reach the program.
    std::chrono::milliseconds espera_saludo{5'000};
};

// Made on the thread that will run the event loop (the process's main thread). GTK itself is
// started when the loop or the first window needs it, so that a second launch hands over its
// arguments and ends without ever opening the display.
[[nodiscard]] std::shared_ptr<armazon::Motor> crear_motor(OpcionesMotor opciones);

// A GtkMessageDialog; without a display it writes the text to standard error and answers No.
class CajaMensajeGtk final : public sistema::CajaMensaje {
  public:
    int mostrar(const std::string& texto, const std::string& titulo, std::uint32_t estilo) override;
};

// The WebKitGTK the program runs on.
class SondaWebviewGtk final : public sistema::SondaWebview {
  public:
    [[nodiscard]] std::optional<std::string> version() const override;
};

// The jump list as the desktop shows one: the actions of the program's desktop entry (its
// launcher's menu). The installed entry is rewritten in place, its own keys kept; without one
// the program was not installed and nothing is written, the list only kept here. The category
// title has no place in the file. Confirmations take turns, so two never interleave.
class ListaSaltosGtk final : public sistema::ListaSaltos {
  public:
    // `archivo`: "<identifier>.desktop" in the user's applications folder; `programa`: what the
    // actions run, through a link in `enlaces` when its path cannot stand bare in Exec
    // (programa_para_exec).
    ListaSaltosGtk(std::filesystem::path archivo, std::filesystem::path programa,
                   std::filesystem::path enlaces);
    std::expected<std::size_t, std::string> comenzar() override;
    std::expected<void, std::string> confirmar(const sistema::ListaSaltosNueva& lista) override;
    [[nodiscard]] std::optional<sistema::ListaSaltosNueva> ultima() const;

  private:
    const std::filesystem::path archivo_;
    const std::filesystem::path programa_;
    const std::filesystem::path enlaces_;
    mutable std::mutex mutex_;
    std::optional<sistema::ListaSaltosNueva> ultima_;
};

}  // namespace tirk::gtk

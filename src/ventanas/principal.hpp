#pragma once

// The main window "principal": its build, the script every page of its main frame finds before
// its own, its first size and the fit to the screen, and the handler of its window events.
// Its navigation filter, new-window answer and page-load handler come from the program's
// `GanchosPrograma` (ventanas/ganchos.hpp), which must be registered before the build.

#include <atomic>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"
#include "variante/variante.hpp"

namespace tirk {

inline constexpr armazon::ColorRgba kFondoInicial{0x0B, 0x3D, 0x24, 0xFF};

// The initialization script: the page globals, and for a visible window the loading layer with
// its media as base64 "data:" addresses. The variant is the build's own unless a test names one.
[[nodiscard]] std::string script_inicio_principal(
    boost::urls::url_view origen_web, const std::optional<std::string>& ruta_inicial, bool visible,
    std::string_view variante = variante::actual().nombre);

// First size in logical pixels: the saved one when it is larger than 720 x 480 and fits the
// bound (the work area of the window's monitor in logical pixels; none: 1280 x 800), else 85%
// of the bound, at most 1600 x 1000 and at least 720 x 480.
[[nodiscard]] armazon::TamanoLogico tamano_inicial(std::optional<Par> guardado,
                                                   std::optional<armazon::TamanoLogico> limite);

// A rectangle in physical pixels.
struct Area {
    double x = 0;
    double y = 0;
    double ancho = 0;
    double alto = 0;
    friend bool operator==(const Area&, const Area&) = default;
};

// Where a window (outer rectangle) should be so that it is on a screen and no larger than it:
// none when it is fine as it is. `areas` are the work areas of the monitors, `principal` the
// primary one's, `escala` the window's scale factor (for the 24-pixel margin).
[[nodiscard]] std::optional<Area> ajustar_a_pantalla(const Area& ventana,
                                                     const std::vector<Area>& areas,
                                                     std::optional<Area> principal, double escala);

// Builds "principal" on the local start page and settles it: size, screen fit, start address,
// failure listener, theme, glass, showing and its event handler. Only the build itself can
// fail; every later failure is logged. Main thread.
armazon::Hecho crear_ventana_principal(const armazon::App& app, const boost::urls::url& origen_web,
                                       const std::optional<std::string>& ruta_inicial, bool visible,
                                       bool foco);

// What the main window's event handler keeps for the life of its window.
struct EstadoEventosPrincipal {
    explicit EstadoEventosPrincipal(bool reducida_inicial) : reducida(reducida_inicial) {}
    // The value last sent in "tirk:transparencia".
    std::atomic<bool> reducida;
    // Whether the window was minimized at the last resize.
    std::atomic<bool> minimizada{false};
};

// One event of the main window: maximized and focus news to the pages, the glass back after a
// restore or a system theme change, and a close that hides instead.
void manejar_evento_ventana_principal(const armazon::App& app, armazon::Ventana& ventana,
                                      EstadoEventosPrincipal& estado,
                                      const armazon::EventoVentana& evento);

// Installs the handler above on the window with fresh members.
void instalar_eventos_ventana_principal(const armazon::App& app, armazon::Ventana& ventana,
                                        bool reducida_inicial);

}  // namespace tirk

#pragma once

// Where the web views may go. The service's own pages and the program's local pages stay in
// their window; web and mail addresses go to the system's default handler; everything else is
// refused. No web view opens a window of its own: a page's new window becomes the window
// "secundaria", the system's browser, or nothing. Also the page-load handler of the main
// window, which resets the per-page state of the other subsystems, and the menu rebuild it
// shares with the admin-menu command.

#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "plataforma/armazon/ventana.hpp"

namespace tirk::armazon {
class App;
}  // namespace tirk::armazon

namespace tirk {

enum class ClaseDestino : std::uint8_t {
    Dentro = 0,     // goes on in the window
    Fuera = 1,      // handed to the system's default handler
    Rechazado = 2,  // refused
};

// Where a target belongs with respect to the address a window is allowed to show.
[[nodiscard]] ClaseDestino clasificar_destino(boost::urls::url_view destino,
                                              boost::urls::url_view permitida);

// The navigation filter of "principal", "secundaria" and the room window: true lets the
// navigation go on. A target that is no address at all is refused.
[[nodiscard]] bool manejar_navegacion(const armazon::App& app, const boost::urls::url& permitida,
                                      const std::string& destino, const armazon::Gesto& gesto);

// The new-window handler of "principal" and "secundaria": always false (the web view opens
// nothing itself); what stays inside opens in "secundaria".
[[nodiscard]] bool manejar_ventana_nueva(const armazon::App& app, const boost::urls::url& permitida,
                                         const std::string& destino, const armazon::Gesto& gesto);

// The two handlers as a window builder takes them, each holding the allowed address and a
// handle on the application that does not keep it alive.
[[nodiscard]] armazon::AlNavegar filtro_navegacion(const armazon::App& app,
                                                   boost::urls::url permitida);
[[nodiscard]] armazon::AlVentanaNueva filtro_ventana_nueva(const armazon::App& app,
                                                           boost::urls::url permitida);

// The page-load handler of the main window.
void manejar_carga_pagina(armazon::Ventana& ventana, const armazon::CargaPagina& carga);

// Builds the native menu bar again with these two flags and puts it in place. The error is
// "menu_no_construido" or "menu_no_puesto" (the reason is logged).
std::expected<void, std::string> reconstruir_menu(const armazon::App& app, bool admin, bool acerca);

}  // namespace tirk

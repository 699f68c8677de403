#pragma once

// The room window "sala-pantalla": a second web window on the service's origin showing one
// call's room, driven by the main window's page; its size is kept in `ventana_sala`, its title
// follows the page, and its closing is told to the main window.

#include <boost/url/url.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk::sala {

inline constexpr double kAnchoPorDefecto = 960;
inline constexpr double kAltoPorDefecto = 600;
inline constexpr double kAnchoMinimo = 480;
inline constexpr double kAltoMinimo = 320;
inline constexpr std::size_t kLargoMaximoMensaje = 4096;

// "{origin}/lv/{id}/pantalla", with ?org={org} for a valid organisation slug. `id` is the
// lower-case call id.
[[nodiscard]] std::optional<std::string> direccion_sala(const boost::urls::url& origen_web,
                                                        std::string_view id,
                                                        const std::optional<std::string>& org);

// The saved size when it is at least the minimum, else 960 x 600.
[[nodiscard]] Par tamano_de_apertura(const std::optional<Par>& guardado);

// Builds the room window; the error is the shell's text.
armazon::Hecho crear_ventana_sala(const armazon::App& app, const boost::urls::url& origen_web,
                                  const std::string& direccion);

// The room window's event handler: on a close request it saves the size (unless full screen
// or minimized) and tells the main window.
void manejar_evento_ventana_sala(const armazon::App& app, armazon::Ventana& ventana,
                                 const armazon::EventoVentana& evento);

void escribir_titulo_sala(armazon::Ventana& ventana, const std::string& titulo);

// "tirk_sala_ventana" and "tirk_sala_mensaje".
armazon::Hecho registrar_comandos_sala(const armazon::App& app);

}  // namespace tirk::sala

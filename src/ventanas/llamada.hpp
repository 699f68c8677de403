#pragma once

// The incoming-call window: a small always-on-top window near the top right of the screen
// that shows the local page "llamada.html" for one call, and the relay of its answer to the
// main window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"

namespace tirk::llamada {

inline constexpr double kAncho = 340;
inline constexpr double kAlto = 132;
inline constexpr double kMargen = 16;
inline constexpr double kArriba = 40;
inline constexpr double kXSinMonitor = 924;
inline constexpr std::size_t kLargoNombre = 80;

// The caller's name without control characters, trimmed, and cut to 79 characters plus "…"
// when longer than 80.
[[nodiscard]] std::string limpiar_nombre(std::string_view nombre);
// "es", "en", "pt", "fr" or "de" from the page's language code.
[[nodiscard]] std::string elegir_idioma(std::optional<std::string_view> idioma);
// "llamada.html?llamada=...&nombre=...&idioma=..." form-encoded.
[[nodiscard]] std::string pagina(std::string_view id, std::string_view nombre,
                                 std::string_view idioma);
// Left edge for a monitor (none: not known).
[[nodiscard]] double posicion_x(const std::optional<armazon::Monitor>& monitor);

// Opens ("abrir") or closes ("cerrar") the call window; answers {"abierta": bool} or an
// error text.
[[nodiscard]] armazon::Res<armazon::Json> abrir_ventana_llamada(const armazon::App& app,
                                                                std::string_view accion,
                                                                std::string_view llamada,
                                                                std::optional<std::string> nombre,
                                                                std::optional<std::string> idioma);

// "tirk_llamada_ventana" and "tirk_llamada_mensaje". An answered call brings the main window
// up through `traer_ventana_al_frente`.
armazon::Hecho registrar_comandos_llamada(const armazon::App& app);

}  // namespace tirk::llamada

#pragma once

// The main window's glass: on this platform it is always drawn the same way (dark theme, no
// system backdrop, an opaque dark background behind the web view), whatever the user's switch
// says. The switch is saved and reported to the page; the drawing is applied again whenever
// the window could have lost it.

#include <cstdint>
#include <string_view>

#include "comun/json.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoVidrioVentana = "tirk_lib::vidrio_windows";
inline constexpr armazon::ColorRgba kFondoVidrio{10, 17, 32, 255};
inline constexpr std::uint8_t kIntensidadPorDefecto = 70;

// Dark theme, the drawing, "ninguno" as the backdrop applied, and "tirk:vidrio" to every window
// when the backdrop changed (which never happens while "ninguno" is the only one). Logs its
// failures.
void aplicar_vidrio(const armazon::App& app, armazon::Ventana& ventana, std::string_view motivo);

// No window effects, and the glass colour behind the window and its web view. Each step runs
// whatever became of the others; failures are logged.
void poner_fondo_vidrio(armazon::Ventana& ventana);

// The glass state object: {"activo", "intensidad", "material": null, "tipo"}.
[[nodiscard]] json::Valor estado_vidrio(bool activo, std::uint8_t intensidad,
                                        std::string_view tipo);

// Bodies of "tirk_vidrio", "tirk_vidrio_estado", "tirk_transparencia_reducida", "tirk_tema".
void comando_vidrio(armazon::Invocacion invocacion);
void comando_vidrio_estado(armazon::Invocacion invocacion);
void comando_transparencia_reducida(armazon::Invocacion invocacion);
void comando_tema(armazon::Invocacion invocacion);

armazon::Hecho registrar_comandos_vidrio(const armazon::App& app);

}  // namespace tirk

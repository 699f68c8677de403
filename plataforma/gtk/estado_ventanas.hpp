#pragma once

// The window-state file: one JSON object whose keys are window labels; each value holds
// "width", "height" (unsigned), "x", "y", "prev_x", "prev_y" (signed), "maximized", "visible",
// "decorated" and "fullscreen", written with two-space indentation. Sizes are inner sizes and
// positions outer positions, in physical pixels; "prev_x"/"prev_y" is where the window was
// before it was last maximized or made full screen.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tirk::gtk {

struct EstadoVentana {
    std::uint32_t ancho = 0;
    std::uint32_t alto = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t x_previa = 0;
    std::int32_t y_previa = 0;
    bool maximizada = false;
    bool visible = true;
    bool decorada = true;
    bool pantalla_completa = false;
    friend bool operator==(const EstadoVentana&, const EstadoVentana&) = default;
};

using EstadosVentanas = std::map<std::string, EstadoVentana, std::less<>>;

// A missing or damaged file, or a damaged entry, counts as nothing saved; a missing field of a
// good entry keeps its default.
[[nodiscard]] EstadosVentanas leer_estados(std::string_view texto);
[[nodiscard]] std::string escribir_estados(const EstadosVentanas& estados);

// `guardado` with the properties that `banderas` tracks taken from `actual` (size 1,
// position 2 (with the previous position), maximized 4, visible 8, decorations 16,
// full screen 32); the others keep what was saved.
[[nodiscard]] EstadoVentana mezclar(EstadoVentana guardado, const EstadoVentana& actual,
                                    std::uint32_t banderas);

}  // namespace tirk::gtk

#pragma once

// The page draws its own title bar, so the native operations on the main window (menu pop-up,
// full screen, minimize, maximize, close, attention, shake, Snap Layouts, maximized state) are
// one page command, "tirk_ventana", that always acts on "principal".

#include <array>
#include <cstdint>

#include "plataforma/armazon/invocacion.hpp"
#include "plataforma/armazon/tipos.hpp"
#include "plataforma/armazon/ventana.hpp"

namespace tirk {

// Horizontal offsets of one shake, logical pixels, in order; the window ends where it began.
inline constexpr std::array<std::int32_t, 25> kDesplazamientosZumbido = {
    0, 6, 8, 5, 0, -5, -7, -5, 0, 4, 6, 4, 0, -4, -5, -4, 0, 3, 4, 3, 0, -3, -4, -2, 0};

// The body of "tirk_ventana" {"accion", "x", "y"} -> {"maximizada": bool} or an error text.
void comando_ventana(armazon::Invocacion invocacion);

// Shakes the window from its outer position (physical pixels): 25 moves about 16 ms apart on
// the process clock, then back to the start. Runs to its end on the calling thread.
void zumbido_ventana(armazon::Ventana ventana, armazon::PosicionFisica inicio, double escala);

}  // namespace tirk

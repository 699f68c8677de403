#pragma once

// The main window and the saved settings: the preferences applied after each build, and the
// size and place saved when the window is closed or the program exits.

#include <optional>

#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk {

// Hides the native menu bar of "principal" and applies the saved zoom when it lies in
// [0.5, 2.0] and is not 1.0. Nothing without the window; failures are logged.
void aplicar_preferencias_ventana(const armazon::App& app);

// The saved size and place of a window with this inner size, outer position and scale:
// logical pixels rounded half away from zero. Without a position, the place is none.
struct GeometriaGuardada {
    Par ventana;
    std::optional<Par> lugar;
};
[[nodiscard]] std::optional<GeometriaGuardada> geometria_a_guardar(
    armazon::TamanoFisico interior, std::optional<armazon::PosicionFisica> posicion, double escala);

// Stores the inner size and outer place of "principal" in the settings and writes the file.
// A maximized, full-screen or minimized window leaves what was saved before: those sizes are
// not the one the user wants the window to open at.
void guardar_tamano_ventana(const armazon::App& app);

}  // namespace tirk

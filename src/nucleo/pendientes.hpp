#pragma once

// Placeholders for operations of subsystems that do not exist yet. Each one is the smallest
// thing that lets the program start and run; each is replaced, one by one, by its subsystem's
// own operation (and removed from here then). The program's table of operations
// (nucleo/ensamblaje.cpp) points at these until that happens.

#include <cstdint>
#include <string>
#include <string_view>

#include "plataforma/armazon/app.hpp"

namespace tirk {

// ---- Tray, start at login, updates ------------------------------------------------------------
void tarea_actualizador(const armazon::App& app, std::uint8_t idioma);

}  // namespace tirk

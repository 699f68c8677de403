#pragma once

// What the subsystems take from each other, handed over during setup, and every page command's
// body registered with the dispatcher.

#include "plataforma/armazon/app.hpp"

namespace tirk {

// Registers what the subsystems take from each other and gives the page commands their bodies,
// before any window can call them.
armazon::Hecho registrar_servicios(const armazon::App& app);

}  // namespace tirk

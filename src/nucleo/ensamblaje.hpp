#pragma once

// The program as it is assembled: every subsystem's operations in the core's table.

#include "nucleo/run.hpp"
#include "nucleo/vecinos.hpp"

namespace tirk {

// The operations of the other subsystems as the program has them. The log plug-in and the
// hand-over of a second launch's link depend on the back end and are left to it.
[[nodiscard]] Vecinos vecinos_del_programa();

// Gives the platform the program's invoke handler (the command dispatcher) and its table of
// operations; the back end's own pieces are left as they are.
void ensamblar(Plataforma& plataforma);

}  // namespace tirk

#pragma once

// The page commands of notifications: their arms read the arguments and hand them to the
// notification subsystem's bodies.

#include "plataforma/armazon/app.hpp"

namespace tirk {

armazon::Hecho registrar_comandos_avisos(const armazon::App& app);

}  // namespace tirk

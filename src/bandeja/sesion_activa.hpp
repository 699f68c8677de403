#pragma once

#include "plataforma/armazon/app.hpp"

namespace tirk {

// "tirk_sesion_activa" {"activa"}: the page says whether a user is signed in; the main window's
// sight is read with it. Anything but a boolean, a missing value included, is "activa_invalida".
armazon::Hecho registrar_comando_sesion_activa(const armazon::App& app);

}  // namespace tirk

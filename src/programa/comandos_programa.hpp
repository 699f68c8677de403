#pragma once

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

// "tirk_reiniciar" (waits for the downloads, leaves the resume record), "tirk_acceso_abrir_en_tirk"
// (hides the panel, takes the main window to a conversation) and "tirk_menu_admin" (rebuilds the
// native menu): commands whose bodies reach several subsystems, so they live above them all.
armazon::Hecho registrar_comandos_programa(const armazon::App& app);

void comando_reiniciar(armazon::Invocacion invocacion);

}  // namespace tirk

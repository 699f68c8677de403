#pragma once

// Helpers every part of the program uses to put the main window "principal" in front of the
// user or to talk to the page inside it. They may be called from any thread and never answer an
// error: what fails is logged (target "tirk_lib").

#include <string>

namespace tirk::armazon {
class App;
}

namespace tirk {

// Un-minimizes, shows and focuses the main window, applies its glass again and tells the
// activity state that the window is on screen.
void traer_ventana_al_frente(const armazon::App& app);

// Brings the main window to the front and asks its page to go to an in-app route with
// "tirk:navegar". The route is not checked here: callers pass routes they have checked.
void navegar_en_principal(const armazon::App& app, const std::string& ruta);

// Applies the glass to the main window now and again 300 ms later, when the window is then
// visible (a window that has just been shown may not take it at once).
void vidrio_al_mostrar(const armazon::App& app);

// The body of the thread that `vidrio_al_mostrar` starts: 300 ms on the process clock, then the
// glass once more when "principal" is there and visible.
void vidrio_tras_mostrar(const armazon::App& app);

// Whether the main window still shows the program's own start page rather than the service's
// page (`armazon::muestra_pagina_local` of "principal").
[[nodiscard]] bool principal_en_pagina_local(const armazon::App& app);

}  // namespace tirk

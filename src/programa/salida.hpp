#pragma once

// The run events the program acts on: an exit request saves the main window's size and place
// (unless the recovery is replacing the window, when the request is prevented), and the exit
// itself stops the running downloads, deletes their partial files and releases the activity
// held for the user.

namespace tirk::armazon {
class App;
class EventoEjecucion;
}  // namespace tirk::armazon

namespace tirk {

void manejar_evento_ejecucion(armazon::App& app, const armazon::EventoEjecucion& evento);

}  // namespace tirk

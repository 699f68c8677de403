#pragma once

// The words the view and the web process extension share about the top frame's navigations (see
// the extension's `al_pedir` and navegacion.cpp). WebKitGTK's navigation action does not say
// which frame navigates; the web process knows it as the main frame's request is about to leave,
// and turns a request of the top that nobody judged into an address of a scheme nobody serves.
// Its load fails before anything is sent, the page stays where it is, and the view judges the
// address it carries.

namespace tirk::arriba {

// The scheme of such an address: "<scheme>:<step>,<method>,<the top's address, escaped>". The
// step counts the top's moves in its web process: each navigation of the top that starts, each
// document it gets.
inline constexpr const char* kEsquema = "tirk-arriba";
// The header the view puts on a load it asks of the top frame itself: the extension lets it go
// and takes the header off. A page cannot put a header of its own on a navigation.
inline constexpr const char* kCabeceraJuzgada = "Tirk-Juzgada";
// A stopped navigation the view lets in goes back to the web process as this message, with its
// step and address: the page sends it again there, as its own navigation, unless the top has
// moved on since (the page went elsewhere, or a document replaced it). Checked and started on the
// page's own thread, between two of its tasks, it can neither come after a newer navigation of
// the page nor cancel one, as a load asked of the view could.
inline constexpr const char* kRelanzar = "tirk-arriba:relanzar";
inline constexpr const char* kFormaRelanzar = "(ts)";

}  // namespace tirk::arriba

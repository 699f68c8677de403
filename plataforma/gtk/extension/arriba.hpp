#pragma once

// The words the view and the web process extension share about the top frame's navigations (see
// the extension's `al_pedir` and navegacion.cpp). WebKitGTK's navigation action does not say
// which frame navigates; the web process knows it as the main frame's request is about to leave,
// and turns a request of the top that nobody judged into an address of a scheme nobody serves.
// Its load fails before anything is sent, the page stays where it is, and the view judges the
// address it carries.

namespace tirk::arriba {

// The scheme of such an address: "<scheme>:<method>,<the top's address, escaped>".
inline constexpr const char* kEsquema = "tirk-arriba";
// The header the view puts on a load of the top frame it has judged already: the extension
// lets it go and takes the header off. A page cannot put a header of its own on a navigation.
inline constexpr const char* kCabeceraJuzgada = "Tirk-Juzgada";

}  // namespace tirk::arriba

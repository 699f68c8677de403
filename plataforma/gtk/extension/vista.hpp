#pragma once

// The words of what the view asks of a page's web process for itself, never for the user (see
// the extension's encargos.cpp, proceso_web.cpp and peticiones.cpp). WebKit runs a script the
// view evaluates as though the user had acted on the page: the page would count as used
// (navigator.userActivation) for every feature the engine keeps for a used one (popups, sound,
// the clipboard, the question on leaving), and a page the program looks at every few seconds
// would never stay untouched. These go as user messages instead, which the extension answers on
// the web process's main thread, with no gesture.

namespace tirk::vista {

// The heartbeat's probe: answered at once, from the same thread the page's scripts run on, so a
// script that never returns holds the answer as it holds the page. No parameters; the answer
// carries nothing.
inline constexpr const char* kSonda = "tirk-vista:sonda";

// A script of the program's own, run in the top document's own world, where the page's globals
// and listeners are; nothing comes back. Its text: "(s)".
inline constexpr const char* kGuion = "tirk-vista:guion";
inline constexpr const char* kFormaGuion = "(s)";

}  // namespace tirk::vista

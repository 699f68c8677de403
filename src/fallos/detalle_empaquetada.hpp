#pragma once

// The packaged flag as the crash reports see it. The flag is the settings helper's, computed
// once per process; it is asked only when a report is built (asking earlier would fix the
// answer before the process knows its package), and the last answer is kept where a fatal
// signal's handler can read it. Internal to the crash-report module.

#include <string_view>

namespace tirk::detalle {

// Asks `esta_empaquetada` (null: not packaged) and keeps the answer.
bool consultar_empaquetada(bool (*esta_empaquetada)());
// The last answer kept; false before any. Safe in a signal handler.
[[nodiscard]] bool empaquetada_conocida() noexcept;
// "dist" of the event.
[[nodiscard]] std::string_view texto_dist(bool empaquetada) noexcept;

}  // namespace tirk::detalle

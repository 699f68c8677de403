#pragma once

// The packaged flag as the crash reports see it. The flag is the system's
// (plataforma/sistema/paquete.hpp), computed once per process; it is asked only when a report is
// built (asking earlier would fix the answer before the process knows its package), and the last
// answer is kept where a fatal signal's handler can read it. Internal to the crash-report module.

#include <string_view>

namespace tirk::detalle {

// Asks whether the process is packaged and keeps the answer.
bool consultar_empaquetada();
// The last answer kept; false before any. Safe in a signal handler.
[[nodiscard]] bool empaquetada_conocida() noexcept;
// "dist" of the event.
[[nodiscard]] std::string_view texto_dist(bool empaquetada) noexcept;

}  // namespace tirk::detalle

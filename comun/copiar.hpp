#pragma once

// Copying one open file's content into another, for the moves that cannot rename.

#include <system_error>

namespace tirk {

// Reads `entrada` to its end and writes everything to `salida`, retrying partial writes and
// interruptions. The error is the system's for the read or write that failed (EIO for a write
// that takes nothing); neither descriptor is closed.
[[nodiscard]] std::error_code copiar_contenido(int entrada, int salida);

}  // namespace tirk

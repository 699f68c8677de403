#pragma once

// The in-app routes the main window's page navigates to.

#include <expected>
#include <string>
#include <string_view>

namespace tirk {

// Whether an in-app route may be handed to the page for navigation. Every route that reaches
// the main window goes through here, whatever its source (a toast, the queue, the resume
// record, the recovery). The accepted route comes back byte for byte, neither decoded nor
// normalised. The one refusal is "destino_no_valido"; callers answer it, log it or treat it as
// absence.
std::expected<std::string, std::string> validar_ruta_chat(std::string_view ruta);

}  // namespace tirk

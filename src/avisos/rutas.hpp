#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "avisos/acciones_aviso.hpp"

namespace tirk {

// Whether an in-app route may be handed to the page for navigation. Every route that reaches
// the main window goes through here, whatever its source (a toast, the queue, the resume
// record, the recovery). The accepted route comes back byte for byte, neither decoded nor
// normalised. The one refusal is "destino_no_valido"; callers answer it, log it or treat it as
// absence.
std::expected<std::string, std::string> validar_ruta_chat(std::string_view ruta);

// Whether the ids and kind of a notification's context have the forms the page uses; the two
// flags are not looked at.
bool contexto_valido(const Contexto& contexto);

// 36 bytes, hyphens at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere.
bool es_texto_uuid(std::string_view texto);

}  // namespace tirk

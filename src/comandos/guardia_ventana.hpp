#pragma once

// Which window may run the commands of the quick-access panel, the message menu and the
// viewer. The shell's grants already let a window call a command at all; this narrows it to
// the window the command is meant for, by the rule of its row in the command table
// (contrato/comandos.hpp).

#include <optional>
#include <string_view>

#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

// None when the window with this label may run the command; otherwise the refusal code to
// answer. A command whose row has no window rule (`regla::kSinGuardia`), like a name outside
// the table, is refused with "comando_desconocido" for every window. Labels and names are
// compared whole, byte for byte.
[[nodiscard]] std::optional<std::string_view> comprobar_ventana_del_comando(
    std::string_view comando, std::string_view etiqueta) noexcept;

// The rule applied to a call: true once the call has been answered with the refusal code, so
// that every guarded body refuses the same way before it does anything.
[[nodiscard]] bool ventana_rechazada(armazon::Invocacion& inv);

}  // namespace tirk

#pragma once

// Which window may run the commands of the quick-access panel, the message menu and the
// viewer. The shell's grants already let a window call a command at all; this narrows it to
// the window the command is meant for.

#include <optional>
#include <string_view>

namespace tirk {

inline constexpr std::string_view kComandoDesconocido = "comando_desconocido";
inline constexpr std::string_view kVentanaNoValida = "ventana_no_valida";
inline constexpr std::string_view kNoEsElVisor = "no_es_el_visor";
inline constexpr std::string_view kNoEsElPanel = "no_es_el_panel";

// Window labels the program gives its windows. In a namespace of their own: other modules name
// the main window's label too.
namespace etiqueta {
inline constexpr std::string_view kPrincipal = "principal";
inline constexpr std::string_view kSecundaria = "secundaria";
inline constexpr std::string_view kSala = "sala-pantalla";
inline constexpr std::string_view kLlamada = "llamada-entrante";
inline constexpr std::string_view kPanel = "acceso-rapido";
inline constexpr std::string_view kVisor = "visor";
}  // namespace etiqueta

// None when the window with this label may run the command; otherwise the refusal code to
// answer. A command outside the guard's table is refused with "comando_desconocido" for
// every window. Labels and names are compared whole, byte for byte.
[[nodiscard]] std::optional<std::string_view> comprobar_ventana_del_comando(
    std::string_view comando, std::string_view etiqueta) noexcept;

}  // namespace tirk

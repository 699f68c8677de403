#pragma once

// The labels the program gives its windows. The pages, the grants and the command guard name
// windows by these, byte for byte.

#include <string_view>

namespace tirk::etiqueta {

inline constexpr std::string_view kPrincipal = "principal";
inline constexpr std::string_view kSecundaria = "secundaria";
inline constexpr std::string_view kSala = "sala-pantalla";
inline constexpr std::string_view kLlamada = "llamada-entrante";
inline constexpr std::string_view kPanel = "acceso-rapido";
inline constexpr std::string_view kVisor = "visor";

}  // namespace tirk::etiqueta

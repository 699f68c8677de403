#pragma once

// The program's own permission manifest: for every page command of the command table
// (contrato/comandos.hpp) one permission that allows it and one that denies it, and nothing
// else. A command that no capability allows cannot be invoked from any page.

#include <string>
#include <string_view>

#include "plataforma/armazon/acceso.hpp"

namespace tirk::contexto {

// "allow-" / "deny-" followed by the command with every "_" turned into "-".
[[nodiscard]] std::string permiso_permitir(std::string_view comando);
[[nodiscard]] std::string permiso_denegar(std::string_view comando);

// The manifest "__app-acl__": 158 permissions, no sets, no default set.
[[nodiscard]] armazon::Manifiesto tabla_permisos();

}  // namespace tirk::contexto

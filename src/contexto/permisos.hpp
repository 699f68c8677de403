#pragma once

// The program's own permission manifest: for every page command of the command table
// (contrato/comandos.hpp) one permission that allows it and one that denies it, and nothing
// else. A command that no capability allows cannot be invoked from any page.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "contrato/comandos.hpp"
#include "plataforma/armazon/acceso.hpp"

namespace tirk::contexto {

// The page commands' names, in the byte order of the command table.
inline constexpr std::array<std::string_view, kTotalComandos> kComandosPagina = [] {
    std::array<std::string_view, kTotalComandos> nombres{};
    for (std::size_t i = 0; i < nombres.size(); ++i) nombres[i] = kTablaComandos[i].nombre;
    return nombres;
}();

// "allow-" / "deny-" followed by the command with every "_" turned into "-".
[[nodiscard]] std::string permiso_permitir(std::string_view comando);
[[nodiscard]] std::string permiso_denegar(std::string_view comando);

// The manifest "__app-acl__": 158 permissions, no sets, no default set.
[[nodiscard]] armazon::Manifiesto tabla_permisos();

}  // namespace tirk::contexto

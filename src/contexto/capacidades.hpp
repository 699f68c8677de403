#pragma once

// Who may invoke which page command. The main window's built-in capability travels in the
// application context; the four run-time ones are added by the setup sequence once it has
// parsed the variant's web address, before any window exists.

#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/acceso.hpp"
#include "plataforma/armazon/tipos.hpp"

namespace tirk::contexto {

// The built-in capability: the start page in "principal" gets the shell's core defaults,
// dragging, toggling maximize and the two loading-screen commands, on local pages only.
[[nodiscard]] armazon::Capacidad capacidad_principal();

// The access-control state the context carries: the shell's manifests and the program's
// table, with the built-in capability resolved into grants. Fails only when a manifest
// lacks a permission the capability names, which a build that passes its tests never does.
[[nodiscard]] armazon::Res<armazon::TablaAcceso> estado_acceso();

// The remote address pattern of a web origin: the origin as URLs serialize it, then "/*".
// Fails when `origen_web` is not an absolute URL with a host.
[[nodiscard]] armazon::Res<std::string> patron_remoto(std::string_view origen_web);

// "tirk-remota", "llamada-local", "tirk-acceso", "tirk-visor", in the order they are added,
// each built the way the setup sequence hands it to the shell.
[[nodiscard]] std::vector<armazon::Capacidad> capacidades_en_ejecucion(
    std::string_view patron_remoto);

}  // namespace tirk::contexto

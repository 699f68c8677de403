#pragma once

// The setup sequence: everything that must exist before the first window, menu or command
// event, run once on the main thread when the event loop starts. It answers an error only for
// what leaves the program unusable (logging, the HTTP client, the build's variant, the grants,
// the main window, the menu bar, the tray); the shell turns that into the fatal error
// "Failed to setup app: ...". Every other failure is logged and survived.

#include <string_view>

#include "plataforma/armazon/app.hpp"

namespace tirk {

// The fixed error of a build whose configuration and code disagree on the variant (58 bytes).
inline constexpr std::string_view kVarianteIncoherente =
    "variante incoherente entre la config de armazón y código";

// The setup hook. It finds the operations of the other subsystems in the application's
// `Vecinos` (nucleo/vecinos.hpp).
armazon::Hecho preparar_app(armazon::App& app);

}  // namespace tirk

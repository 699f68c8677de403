#pragma once

// The setup sequence: everything that must exist before the first window, menu or command
// event, run once on the main thread when the event loop starts. It answers an error only for
// what leaves the program unusable (logging, the HTTP client, the build's variant, the grants,
// the main window, the menu bar, the tray); the shell turns that into the fatal error
// "Failed to setup app: ...". Every other failure is logged and survived.

#include <memory>
#include <string_view>

#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

// The fixed error of a build whose configuration and code disagree on the variant (58 bytes).
inline constexpr std::string_view kVarianteIncoherente =
    "variante incoherente entre la config de armazón y código";

// The setup hook. It finds the operations of the other subsystems in the application's
// `Vecinos` (nucleo/vecinos.hpp).
armazon::Hecho preparar_app(armazon::App& app);

// The log outputs of the log plug-in's settings: standard output and "<name>.log" in the
// application's log folder, created when missing. The error is the reason the file cannot be
// opened.
[[nodiscard]] armazon::Res<std::unique_ptr<log::Registrador>> abrir_registro_archivo(
    const armazon::App& app, const armazon::AjustesRegistro& ajustes);

}  // namespace tirk

#pragma once

// The setup sequence: everything that must exist before the first window, menu or command
// event, run once on the main thread when the event loop starts. It answers an error only for
// what leaves the program unusable (logging, the HTTP client, the build's variant, the grants,
// the main window, the menu bar, the tray); the shell turns that into the fatal error
// "Failed to setup app: ...". Every other failure is logged and survived.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"

namespace tirk {

// The fixed error of a build whose configuration and code disagree on the variant (58 bytes).
inline constexpr std::string_view kVarianteIncoherente =
    "variante incoherente entre la config de armazón y código";

// What the setup takes from the platform it runs on rather than from the subsystems.
struct PiezasPreparar {
    // The log plug-in, as the back end makes it; none: no plug-in.
    std::function<std::shared_ptr<armazon::ComplementoRegistro>(armazon::AjustesRegistro)>
        complemento_registro;
    // The log outputs of the plug-in's settings; none: `abrir_registro_archivo`.
    std::function<armazon::Res<std::unique_ptr<log::Registrador>>(const armazon::App&,
                                                                  const armazon::AjustesRegistro&)>
        abrir_registro;
    // The command line (program path first) the toast flag is looked for in; none: this
    // process's own.
    std::optional<std::vector<std::string>> argumentos;
    // Where the downloads' transfers run (transferir_archivo); none: in this process.
    std::function<std::filesystem::path()> ayudante_http;
};

// The setup hook: every subsystem's start, called in order.
armazon::Hecho preparar_app(armazon::App& app, const PiezasPreparar& piezas);

}  // namespace tirk

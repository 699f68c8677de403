#pragma once

// The process's start: the fatal-error hook, the web-view runtime check, the shell with its
// plug-ins and callbacks, the application context built on a thread of its own, and the event
// loop. `run(argc, argv)` is the real program on the GTK back end; `run(Plataforma)` is the same
// sequence over whatever back end and system facilities it is given (the headless ones in
// tests).

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contexto/contexto.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/sistema/sistema.hpp"
#include "programa/preparar.hpp"

namespace tirk {

// The whole program: the process entry calls this and nothing else. Answers the exit code.
int run(int argc, char** argv);

inline constexpr std::string_view kPaginaDescargaWebview =
    "https://developer.microsoft.com/microsoft-edge/webview2/";
// Window-state file and the properties it keeps: position, maximized, full screen.
inline constexpr std::string_view kArchivoEstadoVentanas = ".window-state.json";
inline constexpr std::uint32_t kBanderasEstadoVentanas =
    armazon::kEstadoPosicion | armazon::kEstadoMaximizada | armazon::kEstadoPantallaCompleta;
// How the process ends when a fatal error stops it: a failed setup, or no application context.
inline constexpr int kCodigoFalloFatal = 101;

// The missing-runtime message of a language index (0 es, 1 en, 2 pt, 3 fr, 4 de; any other is
// Spanish), with the product name in place of "{marca}".
[[nodiscard]] std::string texto_sin_webview(std::uint8_t idioma);

// What `run` starts from: what differs between the real program and a headless one. Empty
// functions take the program's own behaviour.
struct Plataforma {
    // Makes the shell's back end; called only once the runtime is known to be there.
    std::function<std::shared_ptr<armazon::Motor>()> crear_motor;
    std::shared_ptr<sistema::Sistema> sistema;
    // The known folders the application derives its own from; none: the machine's.
    std::optional<armazon::CarpetasBase> carpetas;
    // Installs the fatal-error hook in front of the one installed now.
    std::function<void()> instalar_gancho;
    // Builds the application context (by default on a thread of its own with an 8 MiB stack).
    std::function<std::expected<armazon::Contexto, contexto::ErrorContexto>()> construir_contexto;
    // The updater plug-in; none: the back end's.
    std::shared_ptr<armazon::Actualizador> actualizador;
    // The log plug-in and outputs, and the command line, as setup takes them.
    PiezasPreparar preparar;
};

// The shell's builder with the program's plug-ins, in the order `run` adds them.
[[nodiscard]] armazon::Constructor constructor_con_complementos(
    armazon::FabricaComplementos& fabrica,
    std::shared_ptr<armazon::Actualizador> actualizador = nullptr);

// Runs the program on `plataforma` and answers its exit code: 0 after the missing-runtime
// message, `kCodigoFalloFatal` when the context cannot be built, otherwise the event loop's.
int run(Plataforma plataforma);

}  // namespace tirk

#pragma once

// How this process came to be started, and so how the main window starts: after a restart
// the page asked for (the record of programa/reanudar.hpp), from a click on a toast (the toast
// flag), or normally; and whether the previous process restarted itself after a failure
// ("reinicio-por-fallo.txt"), so that a second failure soon after does not restart again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "programa/reanudar.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

// How the main window starts.
struct ModoArranque {
    std::optional<std::string> ruta;
    bool visible = true;
    bool foco = true;
    friend bool operator==(const ModoArranque&, const ModoArranque&) = default;
};

// Whether the restart marker says this process comes from a restart after a failure at most
// 600 s ago. The marker is only read; it ages by itself.
[[nodiscard]] bool revisar_reinicio_por_fallo(const armazon::App& app);
[[nodiscard]] bool revisar_reinicio_por_fallo_en(const std::optional<std::filesystem::path>& marca,
                                                 std::uint64_t ahora_s);

// The start mode from the start link's route, the resume record and the toast flag, with its
// log lines.
[[nodiscard]] ModoArranque decidir_arranque(std::optional<std::string> ruta_arranque,
                                            const std::optional<Reanudar>& reanudar,
                                            bool por_aviso);

// Whether one argument is the flag Windows passes when a toast starts the program
// ("-ToastActivated", 15 bytes, ASCII letters in any case).
[[nodiscard]] bool es_bandera_toastactivated(std::string_view argumento) noexcept;
// Whether an argument after the program path is the toast flag.
[[nodiscard]] bool lanzado_por_aviso(std::span<const std::string> argumentos) noexcept;
// The same for this process's own command line.
[[nodiscard]] bool lanzado_por_aviso();

}  // namespace tirk

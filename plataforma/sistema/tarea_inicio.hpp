#pragma once

// Start at login as the system keeps it. Outside a store package the program is started by the
// current user's Run value, which the start-at-login plug-in writes under the product name with
// an approval entry beside it (the user's own switch in the system's start-up settings), and a
// policy value may forbid such entries. A store package has a startup task of its own instead.
// Linux is never packaged: only the headless back end has startup tasks, so that tests can
// check how the program reads one.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tirk::sistema {

inline constexpr std::string_view kClaveRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kClaveAprobacionRun =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::string_view kClavePoliticaExplorer =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
inline constexpr std::string_view kValorPoliticaRun = "DisableCurrentUserRun";
// What enabling writes as the approval entry: 12 bytes, the first 2 (even: on).
inline constexpr std::uint8_t kAprobacionActiva = 2;
inline constexpr std::size_t kLargoAprobacion = 12;

// The task's state as the system reports it: 0 disabled, 1 disabled by the user, 2 enabled,
// 3 disabled by policy, 4 enabled by policy; other values may come from newer systems.
class TareaInicio {
  public:
    virtual ~TareaInicio() = default;
    [[nodiscard]] virtual std::expected<std::int32_t, std::string> estado() = 0;
    // Asks the system to enable the task; answers the state it ends in.
    [[nodiscard]] virtual std::expected<std::int32_t, std::string> pedir_activar() = 0;
    virtual std::expected<void, std::string> desactivar() = 0;
};

class TareasInicio {
  public:
    virtual ~TareasInicio() = default;
    // The package's task with this id; an error text when it cannot be had.
    [[nodiscard]] virtual std::expected<std::shared_ptr<TareaInicio>, std::string> obtener(
        std::string_view id) = 0;
};

}  // namespace tirk::sistema

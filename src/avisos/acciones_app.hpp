#pragma once

// The worker of the notification-action queue, on its own thread "tirk-acciones-aviso".

#include <chrono>
#include <string_view>

namespace tirk::armazon {
class App;
}

namespace tirk {

inline constexpr std::string_view kHiloAcciones = "tirk-acciones-aviso";
// Sleep before every cycle, the first one included.
inline constexpr std::chrono::milliseconds kCicloAcciones{2000};

// Body of the worker thread: runs for the life of the process, never returns.
[[noreturn]] void hilo_acciones_aviso(armazon::App app);

}  // namespace tirk

#pragma once

// Start-up of the notification-action queue: the default button texts in the user's
// language, the queue left by the previous run, and its worker thread.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "avisos/acciones_aviso.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

// The queue found in the data folder: kept only when every entry in it is sound; a damaged
// file is deleted, an unreadable one left alone. Never fails.
[[nodiscard]] Cola cargar_cola(const std::optional<std::filesystem::path>& carpeta);

// Registers `ColaAcciones` with the user's language, its texts and the loaded queue.
void cargar_cola_acciones(const armazon::App& app);

// Starts the worker thread "tirk-acciones-aviso"; without it the queue still works, nothing
// expires.
void lanzar_vigia_acciones(const armazon::App& app);

}  // namespace tirk

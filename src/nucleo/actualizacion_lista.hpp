#pragma once

// Whether an update waits for the next start: the update task stores the version it has
// downloaded and installed; empty until then. Registered at start-up.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"

namespace tirk {

struct ActualizacionLista {
    static constexpr std::string_view kNombreEstado = "tirk_lib::actualizador::ActualizacionLista";

    ActualizacionLista() = default;

    Bloqueo<std::optional<std::string>> version;
};

}  // namespace tirk

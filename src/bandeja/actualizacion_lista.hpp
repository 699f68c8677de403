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
    // The state registry takes its states by value; this moves a state nobody shares yet.
    ActualizacionLista(ActualizacionLista&& otra) noexcept
        : version(std::move(*otra.version.bloquear_aun_envenenado())) {}
    ActualizacionLista& operator=(ActualizacionLista&&) = delete;

    Bloqueo<std::optional<std::string>> version;
};

}  // namespace tirk

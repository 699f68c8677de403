#pragma once

// The viewer: a window "visor" the panel's page opens over the others, destroyed by a thread of
// its own once it has stayed closed a while. Its shared state is registered at start-up by the
// quick-access panel, which opens the viewer.

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"
#include "nucleo/app_debil.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoVisor = "tirk_lib::visor_app";

// The drag-out promises the viewer shares with the panel join this state with their commands.
struct EstadoVisor {
    static constexpr std::string_view kNombreEstado = "tirk_lib::visor_app::EstadoVisor";

    EstadoVisor() = default;
    // The state registry takes its states by value; this moves a state nobody shares yet.
    EstadoVisor(EstadoVisor&& otro) noexcept
        : cerrado_en(std::move(*otro.cerrado_en.bloquear_aun_envenenado())) {}
    EstadoVisor& operator=(EstadoVisor&&) = delete;

    // When the viewer's page last said it was closed (monotonic); none while no close waits
    // for the release.
    Bloqueo<std::optional<Instante>> cerrado_en;
};

inline constexpr std::chrono::seconds kPeriodoLiberarVisor{30};

// The viewer-release thread's body: runs while the application lives.
void hilo_liberar_visor(const AppDebil& app);

}  // namespace tirk

#pragma once

// The drop store's shared state, as far as the page command of drop-destination results needs
// it: the set of conversation row ids the page reported as sendable. The drop store's own
// start-up grows this record with its batches and notices; it registers it only when none is
// registered yet, so registering this small form first loses nothing.

#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

struct EstadoSoltar {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_soltar::EstadoSoltar";

    EstadoSoltar() = default;
    // The state registry takes its states by value; this moves a state nobody shares yet.
    EstadoSoltar(EstadoSoltar&& otro) noexcept
        : destinos_enviables(std::move(*otro.destinos_enviables.bloquear_aun_envenenado())),
          modo_soltar(otro.modo_soltar.load()) {}
    EstadoSoltar& operator=(EstadoSoltar&&) = delete;

    // Row ids ("org:canal") exactly as the page sent them; in memory only.
    Bloqueo<std::set<std::string>> destinos_enviables;
    // Whether the latest accepted quick-access model carries the drop feature.
    std::atomic<bool> modo_soltar{false};
};

// The registered drop store, or null when it was never registered.
[[nodiscard]] inline EstadoSoltar* estado_soltar_si_hay(const armazon::App& app) {
    return app.intentar_estado<EstadoSoltar>();
}

}  // namespace tirk

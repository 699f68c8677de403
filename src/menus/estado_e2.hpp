#pragma once

// The message menu's shared state, registered at start-up by the quick-access panel: the files
// "Save as" was handed, kept in memory under a key of their own until the user picks a place.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"

namespace tirk {

struct ArchivoPorGuardar {
    std::string nombre;  // already made safe as a file name
    std::vector<std::uint8_t> datos;
    Instante creado{};
};

struct EstadoE2 {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_e2::EstadoE2";

    EstadoE2() = default;
    // The state registry takes its states by value; this moves a state nobody shares yet.
    EstadoE2(EstadoE2&& otro) noexcept
        : por_guardar(std::move(*otro.por_guardar.bloquear_aun_envenenado())) {}
    EstadoE2& operator=(EstadoE2&&) = delete;

    Bloqueo<std::unordered_map<std::string, ArchivoPorGuardar>> por_guardar;
};

}  // namespace tirk

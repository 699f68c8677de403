#pragma once

// The message menu's shared state, registered at start-up by the quick-access panel: the files
// "Save as" was handed, kept in memory under a key of their own until the user picks a place.

#include <chrono>
#include <cstddef>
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

// A kept file goes once it is 300 s old. The page can hand over files in a loop, so the map
// also keeps at most 8 files and 256 MiB: the oldest go first to make room.
inline constexpr std::chrono::seconds kEdadPorGuardar{300};
inline constexpr std::size_t kMaximoPorGuardar = 8;
inline constexpr std::size_t kBytesPorGuardar = 256 * 1024 * 1024;

struct EstadoMenuMensaje {
    using Mapa = std::unordered_map<std::string, ArchivoPorGuardar>;

    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_e2::EstadoE2";

    EstadoMenuMensaje() = default;

    Bloqueo<Mapa> por_guardar;
};

// Drops the entries 300 s old (by the new entry's `creado`; one from the future stays), then the
// oldest until the new one fits the caps, and stores it under `clave`. The caller holds the lock.
void guardar_archivo_por_guardar(EstadoMenuMensaje::Mapa& mapa, std::string clave,
                                 ArchivoPorGuardar nuevo);

}  // namespace tirk

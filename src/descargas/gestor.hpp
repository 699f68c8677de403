#pragma once

// The download manager's shared state, registered by the setup sequence and handed to the
// download commands (and to the restart, which must not cut a download short) by type; the
// page never sends it. The downloads module grows this record with its own fields.

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"

namespace tirk {

// In this order of value.
enum class EstadoDescarga { EnCola, Descargando, Completada, Fallida, Cancelada };

struct Descarga {
    std::string id;  // "d{n}"
    EstadoDescarga estado = EstadoDescarga::EnCola;
};

// Queued or running.
[[nodiscard]] inline bool descarga_activa(const Descarga& d) noexcept {
    return d.estado == EstadoDescarga::EnCola || d.estado == EstadoDescarga::Descargando;
}

struct GestorDescargas {
    static constexpr std::string_view kNombreEstado = "tirk_lib::descargas::GestorDescargas";

    GestorDescargas() = default;
    // The state registry takes its states by value; this moves a state nobody shares yet.
    GestorDescargas(GestorDescargas&& otro) noexcept
        : lista(std::move(*otro.lista.bloquear_aun_envenenado())),
          contador(otro.contador.load()),
          reservados(std::move(*otro.reservados.bloquear_aun_envenenado())) {}
    GestorDescargas& operator=(GestorDescargas&&) = delete;

    // In list order.
    Bloqueo<std::vector<Descarga>> lista;
    std::atomic<std::uint64_t> contador{0};
    // Target names taken by downloads not yet finished.
    Bloqueo<std::set<std::string>> reservados;
};

}  // namespace tirk

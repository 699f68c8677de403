#pragma once

// The download manager's shared state, registered by the setup sequence and handed to the
// download commands (and to the restart, which must not cut a download short) by type; the
// page never sends it. The downloads module grows this record with its own fields.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "descargas/cliente_http.hpp"

namespace tirk {

// In this order of value.
enum class EstadoDescarga { EnCola, Descargando, Completada, Fallida, Cancelada };

struct Descarga {
    std::string id;  // "d{n}"
    EstadoDescarga estado = EstadoDescarga::EnCola;
    // The target chosen by the download's task; absent until then.
    std::optional<std::filesystem::path> destino;
    // Shared with the running task, which stops when it sees it raised; a retry gets a new one.
    std::shared_ptr<std::atomic<bool>> cancelar = std::make_shared<std::atomic<bool>>(false);
};

// Queued or running.
[[nodiscard]] inline bool descarga_activa(const Descarga& d) noexcept {
    return d.estado == EstadoDescarga::EnCola || d.estado == EstadoDescarga::Descargando;
}

struct GestorDescargas {
    static constexpr std::string_view kNombreEstado = "tirk_lib::descargas::GestorDescargas";

    GestorDescargas() = default;
    explicit GestorDescargas(ClienteHttp cliente_) : cliente(std::move(cliente_)) {}
    // The state registry takes its states by value; this moves a state nobody shares yet.
    GestorDescargas(GestorDescargas&& otro) noexcept
        : lista(std::move(*otro.lista.bloquear_aun_envenenado())),
          contador(otro.contador.load()),
          reservados(std::move(*otro.reservados.bloquear_aun_envenenado())),
          cliente(std::move(otro.cliente)) {}
    GestorDescargas& operator=(GestorDescargas&&) = delete;

    // In list order.
    Bloqueo<std::vector<Descarga>> lista;
    std::atomic<std::uint64_t> contador{0};
    // Target names taken by downloads not yet finished.
    Bloqueo<std::set<std::string>> reservados;
    // What every transfer of the manager is made with.
    ClienteHttp cliente;
};

}  // namespace tirk

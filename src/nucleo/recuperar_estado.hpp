#pragma once

// The recovery's shared state: whether the page in the main window is alive, when it last said
// so, its version, the ping waiting for an answer, the failures already answered, where the
// local start page is and whether a recreation is under way. Registered by the setup sequence
// before the main window exists; every writer holds a lock only for its few assignments.

#include <atomic>
#include <boost/url/url.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"

namespace tirk::recuperar {

// A ping sent to the page and not yet answered.
struct PingPendiente {
    std::uint64_t enviado_ms = 0;
    std::uint64_t plazo_ms = 0;  // 15,000 from the watch, 6,000 from a second launch
    friend bool operator==(const PingPendiente&, const PingPendiente&) = default;
};

// The last reload the page asked for while naming a version.
struct RecargaPedida {
    std::uint64_t pedida_ms = 0;
    std::optional<std::string> version;
    friend bool operator==(const RecargaPedida&, const RecargaPedida&) = default;
};

// What the watch lock `vigia` guards.
struct Vigia {
    std::optional<PingPendiente> ping;
    std::optional<std::string> version_web;
    std::optional<RecargaPedida> recarga;
    std::uint64_t ultimo_latido_ms = 0;
    bool latido_visto = false;
    bool en_carga = false;
};

// Times are whole milliseconds of the monotonic clock since `creado`, never Unix time.
struct Estado {
    static constexpr std::string_view kNombreEstado = "tirk_lib::recuperar::Estado";

    explicit Estado(bool reiniciada, Instante origen = reloj().monotono())
        : creado(origen), reiniciada_por_fallo(reiniciada) {}

    // Now on the state's clock; a reading before `creado` counts as 0.
    [[nodiscard]] std::uint64_t ahora_ms() const {
        const auto ahora = reloj().monotono();
        if (ahora <= creado) return 0;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(ahora - creado).count());
    }

    const Instante creado;
    Bloqueo<Vigia> vigia;
    // Times of the failures answered by a return to the start page or a recreation, oldest
    // first.
    Bloqueo<std::vector<std::uint64_t>> fallos_recientes;
    // The main window's local start address, recorded each time the window is built.
    Bloqueo<std::optional<boost::urls::url>> direccion_arranque;
    // Settled at start from the restart marker; never changes.
    const bool reiniciada_por_fallo;
    std::atomic<bool> recreando{false};
};

// Elapsed time with a stored time later than now counting as none.
[[nodiscard]] inline std::uint64_t transcurrido(std::uint64_t ahora, std::uint64_t antes) noexcept {
    return ahora > antes ? ahora - antes : 0;
}

}  // namespace tirk::recuperar

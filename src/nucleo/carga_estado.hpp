#pragma once

// The loading handshake's shared state: when the current load of the main window began, whether
// the page's ready signal for it has been recorded, and whether a native cover waits for the
// start page to paint. Registered by the setup sequence before the main window is built.

#include <atomic>
#include <string_view>

#include "comun/bloqueo.hpp"
#include "comun/reloj.hpp"

namespace tirk {

struct EstadoCarga {
    static constexpr std::string_view kNombreEstado = "tirk_lib::carga::EstadoCarga";

    explicit EstadoCarga(Instante inicio_) : inicio(inicio_) {}

    Bloqueo<Instante> inicio;
    std::atomic<bool> avisado{false};
    // Nothing on this platform lays a cover; the start page still clears it when it paints.
    std::atomic<bool> cubierta{false};
};

// A new load begins: the handshake opens again and the clock starts from now. A poisoned clock
// keeps its old instant.
inline void reiniciar_reloj_carga(EstadoCarga& estado) {
    estado.avisado.store(false);
    if (auto inicio = estado.inicio.bloquear()) **inicio = reloj().monotono();
}

}  // namespace tirk

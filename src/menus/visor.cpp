#include "menus/visor.hpp"

namespace tirk {

// The viewer and its closing command are not built yet, so no close is ever recorded: each
// round only waits for the next while the application lives.
void hilo_liberar_visor(const AppDebil& app) {
    for (;;) {
        reloj().dormir(kPeriodoLiberarVisor);
        if (!app.fuerte()) return;
    }
}

}  // namespace tirk

#include "avisos/acciones_app.hpp"

#include "comun/reloj.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

// The thread keeps its own handle for the life of the process; the cycle's work on the queue
// (expiry, the «sending» toasts) joins this loop with the delivery of actions to the page.
void hilo_acciones_aviso([[maybe_unused]] armazon::App app) {
    for (;;) {
        reloj().dormir(kCicloAcciones);
    }
}

}  // namespace tirk

#include "plataforma/sistema/paquete.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "comun/log.hpp"

namespace tirk::sistema {

namespace {

// -1 until the first question is answered, then 0 or 1. The mutex makes the callers that ask
// first at the same moment wait for the one that asks the system.
std::atomic<int> empaquetada{-1};
std::mutex mutex_empaquetada;
std::shared_ptr<const IdentidadPaquete> identidad_paquete;

}  // namespace

bool esta_empaquetada() {
    if (const int v = empaquetada.load(std::memory_order_acquire); v >= 0) return v == 1;
    std::lock_guard bloqueo(mutex_empaquetada);
    if (const int v = empaquetada.load(std::memory_order_relaxed); v >= 0) return v == 1;
    const bool si = identidad_paquete != nullptr &&
                    es_codigo_de_paquete(identidad_paquete->codigo_paquete_actual());
    if (si) {
        log::info("tirk_lib::paquete", "Tirk empaquetada ({}): actualiza la tienda",
                  "Microsoft Store");
    }
    empaquetada.store(si ? 1 : 0, std::memory_order_release);
    return si;
}

void fijar_identidad_paquete(std::shared_ptr<const IdentidadPaquete> identidad) {
    std::lock_guard bloqueo(mutex_empaquetada);
    if (empaquetada.load(std::memory_order_relaxed) >= 0) return;
    identidad_paquete = std::move(identidad);
}

void olvidar_empaquetada_para_prueba() {
    std::lock_guard bloqueo(mutex_empaquetada);
    identidad_paquete.reset();
    empaquetada.store(-1, std::memory_order_release);
}

}  // namespace tirk::sistema

/*
 * Answers two questions about the system in opposite ways. The package answer is worked out once,
 * from an identity source handed in beforehand, and then kept in an atomic; one mutex guards the
 * source and the making of that answer. The transparency answer keeps no state and reads the
 * registry on each call.
 */
#include "nucleo/paquete.hpp"

#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>

#include "comun/log.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/paquete.hpp"
#include "plataforma/sistema/registro.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk {

namespace {

constexpr std::string_view kClavePersonalizar =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr std::string_view kValorTransparencia = "EnableTransparency";

// -1 until the first question is answered, then 0 or 1. The mutex makes the callers that ask
// first at the same moment wait for the one that asks the system.
std::atomic<int> empaquetada{-1};
std::mutex mutex_empaquetada;
std::shared_ptr<const sistema::IdentidadPaquete> identidad_paquete;

}  // namespace

bool esta_empaquetada() {
    // Once answered, callers return here without taking the mutex; the acquire pairs with the
    // release store below.
    if (const int v = empaquetada.load(std::memory_order_acquire); v >= 0) return v == 1;
    std::lock_guard bloqueo(mutex_empaquetada);
    // Another thread may have answered while this one waited; the mutex already orders this read,
    // so relaxed is enough.
    if (const int v = empaquetada.load(std::memory_order_relaxed); v >= 0) return v == 1;
    // Without a source this is false, and that 0 is kept like any other answer.
    const bool si = identidad_paquete != nullptr &&
                    sistema::es_codigo_de_paquete(identidad_paquete->codigo_paquete_actual());
    if (si) {
        log::info("tirk_lib::paquete", "Tirk empaquetada ({}): actualiza la tienda",
                  "Microsoft Store");
    }
    empaquetada.store(si ? 1 : 0, std::memory_order_release);
    return si;
}

void fijar_identidad_paquete(std::shared_ptr<const sistema::IdentidadPaquete> identidad) {
    std::lock_guard bloqueo(mutex_empaquetada);
    if (empaquetada.load(std::memory_order_relaxed) >= 0) return;
    identidad_paquete = std::move(identidad);
}

void olvidar_empaquetada_para_prueba() {
    std::lock_guard bloqueo(mutex_empaquetada);
    identidad_paquete.reset();
    empaquetada.store(-1, std::memory_order_release);
}

bool leer_transparencia_sistema(const sistema::Registro* registro) {
    if (registro == nullptr) return true;
    const auto valor =
        registro->leer_dword(sistema::Raiz::UsuarioActual, kClavePersonalizar, kValorTransparencia);
    return !valor || *valor != 0;
}

bool leer_transparencia_sistema(const armazon::App& app) {
    const auto& sistema = app.sistema();
    // A missing system and a missing registry both become null, which the other overload answers
    // with true.
    return leer_transparencia_sistema(sistema ? sistema->registro.get() : nullptr);
}

}  // namespace tirk

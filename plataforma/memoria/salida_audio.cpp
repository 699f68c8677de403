/*
 * Keeps a default output device that the test sets and hands it to whoever reads it, counting the
 * reads. The callbacks given at the start are stored under the same mutex as the device, and the
 * test's word of change runs the stored one on its own thread.
 */
#include "plataforma/memoria/salida_audio.hpp"

#include <utility>

namespace tirk::memoria {

std::expected<void, std::string> FuenteSalidaAudioMemoria::iniciar(
    std::function<void()> al_cambiar, std::function<void()> al_perder) {
    std::scoped_lock bloqueo(mutex_);
    // A failed start stores neither callback, so avisar still answers false if no earlier start
    // succeeded.
    if (fallo_) return std::unexpected(*fallo_);
    al_cambiar_ = std::move(al_cambiar);
    al_perder_ = std::move(al_perder);
    return {};
}

std::expected<void, std::string> FuenteSalidaAudioMemoria::reconectar() {
    std::scoped_lock bloqueo(mutex_);
    if (fallo_) return std::unexpected(*fallo_);
    return {};
}

std::optional<sistema::DispositivoSalida> FuenteSalidaAudioMemoria::salida_por_defecto() {
    std::scoped_lock bloqueo(mutex_);
    ++lecturas_;
    return salida_;
}

void FuenteSalidaAudioMemoria::fallar_inicio(std::optional<std::string> texto) {
    std::scoped_lock bloqueo(mutex_);
    fallo_ = std::move(texto);
}

void FuenteSalidaAudioMemoria::fijar_salida(std::optional<sistema::DispositivoSalida> salida) {
    std::scoped_lock bloqueo(mutex_);
    salida_ = std::move(salida);
}

bool FuenteSalidaAudioMemoria::avisar() {
    std::function<void()> al_cambiar;
    {
        // Copied out so the call runs unlocked: a callback that reads salida_por_defecto takes
        // this same mutex.
        std::scoped_lock bloqueo(mutex_);
        al_cambiar = al_cambiar_;
    }
    if (!al_cambiar) return false;
    al_cambiar();
    return true;
}

int FuenteSalidaAudioMemoria::lecturas() const {
    std::scoped_lock bloqueo(mutex_);
    return lecturas_;
}

}  // namespace tirk::memoria

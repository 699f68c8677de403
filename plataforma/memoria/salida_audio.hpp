#pragma once

// The headless audio-output source: the test sets the default device and sends the words of
// change itself.

#include <mutex>
#include <optional>
#include <string>

#include "plataforma/sistema/salida_audio.hpp"

namespace tirk::memoria {

class FuenteSalidaAudioMemoria final : public sistema::FuenteSalidaAudio {
  public:
    std::expected<void, std::string> iniciar(std::function<void()> al_cambiar,
                                             std::function<void()> al_perder) override;
    std::expected<void, std::string> reconectar() override;
    std::optional<sistema::DispositivoSalida> salida_por_defecto() override;

    void fallar_inicio(std::optional<std::string> texto);
    void fijar_salida(std::optional<sistema::DispositivoSalida> salida);
    // One word of change, on the caller's thread; false before `iniciar`.
    bool avisar();
    [[nodiscard]] int lecturas() const;

  private:
    mutable std::mutex mutex_;
    std::function<void()> al_cambiar_;
    std::function<void()> al_perder_;
    std::optional<std::string> fallo_;
    std::optional<sistema::DispositivoSalida> salida_;
    int lecturas_ = 0;
};

}  // namespace tirk::memoria

#pragma once

// The default output of the sound server, over the PulseAudio protocol that both servers
// Debian ships speak (pulseaudio, pipewire-pulse). The server is never started for us: without
// one, `iniciar` fails and the watch says "desconocido".

#include <memory>

#include "plataforma/sistema/salida_audio.hpp"

namespace tirk::sistema {

[[nodiscard]] std::shared_ptr<FuenteSalidaAudio> fuente_salida_audio_pulse();

}  // namespace tirk::sistema

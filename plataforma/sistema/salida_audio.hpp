#pragma once

// The sound system's default output device, and word of every change that may alter it: the
// audio-output watch reads the device again on each word, so a source may send more words than
// there are changes, never fewer.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tirk::sistema {

// Form factors as the classifier numbers them.
inline constexpr std::uint32_t kFormaAltavoces = 1;
inline constexpr std::uint32_t kFormaAuriculares = 3;
inline constexpr std::uint32_t kFormaCascoConMicro = 5;
inline constexpr std::uint32_t kFormaTelefono = 6;

struct DispositivoSalida {
    std::optional<std::uint32_t> forma;  // none when the system does not say
    std::string nombre;                  // UTF-8; empty when the system does not say
};

class FuenteSalidaAudio {
  public:
    virtual ~FuenteSalidaAudio() = default;
    // Connects to the sound system and subscribes. `al_cambiar` and `al_perder` may be called
    // on any thread, also before this returns, and for as long as the source lives. Called
    // once. `al_perder` says, once per connection, that the connection ended (the sound
    // server stopped or restarted): no word of change comes until `reconectar` succeeds.
    virtual std::expected<void, std::string> iniciar(std::function<void()> al_cambiar,
                                                     std::function<void()> al_perder) = 0;
    // A new connection in place of a lost one, subscribed as the first was.
    virtual std::expected<void, std::string> reconectar() = 0;
    // The default output device now; none when there is none or it cannot be read.
    virtual std::optional<DispositivoSalida> salida_por_defecto() = 0;
};

}  // namespace tirk::sistema

#pragma once

// The audio-output watch: whether the user hears the program through headphones or
// loudspeakers. The first "salida_audio" call starts the thread "tirk-salida-audio", which
// classifies the default output device, keeps the class in a process-wide slot and tells every
// page when it changes. The sound system's words of change come in bursts (a plug, then the
// new default, then its properties): the device is read at the first word, again at each word
// within 700 ms of the previous wake-up, and once more 700 ms after the burst. When the sound
// server goes away (a restart of PipeWire or PulseAudio), the watcher connects again after 1,
// 2, 4 ... seconds, at most 60 between attempts, reading the device after each attempt.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "plataforma/armazon/app.hpp"
#include "plataforma/sistema/salida_audio.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoSalidaAudio = "tirk_lib::salida_audio_app";
inline constexpr std::chrono::milliseconds kAsentarSalidaAudio{700};
inline constexpr std::chrono::milliseconds kEsperaPrimeraClase{1000};
inline constexpr std::chrono::seconds kPrimeraReconexionSalidaAudio{1};
inline constexpr std::chrono::seconds kMayorReconexionSalidaAudio{60};

enum class SalidaAudio : std::uint8_t {
    audifonos = 0,
    altavoz = 1,
    desconocido = 2,
    ninguna = 255
};

// "audifonos", "altavoz", "desconocido"; `ninguna` reads as "desconocido".
[[nodiscard]] std::string_view texto_salida_audio(SalidaAudio clase);

// The class of a device: the form factor decides first, then the words of its name after
// lower-casing and folding accents. No device is `desconocido`.
[[nodiscard]] SalidaAudio clase_salida_audio(const std::optional<sistema::DispositivoSalida>& d);

// The slot the watcher writes and the command reads; `ninguna` until the first class.
class RanuraSalidaAudio {
  public:
    void guardar(SalidaAudio clase);
    // The class once there is one, waiting at most `limite` for the first; `desconocido` when
    // none came in time or the slot is poisoned.
    [[nodiscard]] SalidaAudio esperar(std::chrono::milliseconds limite);
    void envenenar_para_prueba();

  private:
    std::mutex mutex_;
    std::condition_variable cambio_;
    SalidaAudio valor_ = SalidaAudio::ninguna;
    bool envenenada_ = false;
};

// The wake channel: unbounded, of empty messages; the source's words send, the watcher takes
// them one at a time. A lost connection goes ahead of the messages still queued.
class CanalSalidaAudio {
  public:
    enum class Recibido { mensaje, plazo, perdida, cerrado };
    void enviar();
    void perder();
    void cerrar();
    // Takes one message, waiting at most `limite` (none: without limit).
    Recibido recibir(std::optional<std::chrono::milliseconds> limite);

  private:
    std::mutex mutex_;
    std::condition_variable cambio_;
    std::uint64_t pendientes_ = 0;
    bool perdida_ = false;
    bool cerrado_ = false;
};

// What the watcher's loop needs; tests drive it with a scripted channel.
struct PiezasVigiaSalida {
    std::function<std::optional<sistema::DispositivoSalida>()> leer;
    // Waits for a word: without limit, or at most the settling time.
    std::function<CanalSalidaAudio::Recibido(std::optional<std::chrono::milliseconds>)> recibir;
    std::function<armazon::Hecho(SalidaAudio)> emitir;
    // A new connection after a loss.
    std::function<std::expected<void, std::string>()> reconectar;
};

// Steps 6 and 7 of the watcher: the first class (stored, never sent), then the loop until the
// channel closes. After a loss it sleeps on the process clock between attempts.
void ciclo_salida_audio(RanuraSalidaAudio& ranura, const PiezasVigiaSalida& piezas);

// The watcher thread's body over the application's source; returns when the watch cannot be
// set up (the slot then says `desconocido`) or the channel closes. The thread outlives every
// window, so it holds the application only while it sets up.
void hilo_salida_audio(const armazon::AppDebil& app, RanuraSalidaAudio& ranura);

// The process's slot and its once-only start.
struct VigiaSalidaAudio {
    RanuraSalidaAudio ranura;
    std::once_flag lanzado;
};
[[nodiscard]] VigiaSalidaAudio& vigia_salida_audio();

// The body of "salida_audio": starts the thread on the first call, then {"tipo": text}.
[[nodiscard]] armazon::Json responder_salida_audio(const armazon::App& app, VigiaSalidaAudio& vigia,
                                                   std::chrono::milliseconds limite);

armazon::Hecho registrar_comando_salida_audio(const armazon::App& app);

}  // namespace tirk

#pragma once

// The native heartbeat of a web view. WebKit only notices a hung web process after the user
// has tried to use the page, so the back end also asks the page's process every few seconds for
// an answer from the thread its scripts run on (extension/vista.hpp). A hang is reported once, and
// only after a silence longer than the program's own watch needs to report it (its ping is answered
// by the page's heartbeat): up to about 64 s after the last sign of life, about 139 s during a
// load. The watch thus stays the path a hang without input takes, and this one only catches what
// the watch cannot see.

#include <cstdint>

namespace tirk::gtk {

class VigiaLatido {
  public:
    static constexpr std::uint64_t kIntervaloMs = 5'000;
    static constexpr std::uint64_t kSilencioMs = 75'000;
    static constexpr std::uint64_t kSilencioCargaMs = 150'000;

    // The web view answered (or came to life): the silence starts again from here, and the next
    // hang may be reported.
    void senal_de_vida(std::uint64_t ahora_ms);

    // A periodic look; true exactly once per hang, when the silence has passed its limit.
    [[nodiscard]] bool revisar(std::uint64_t ahora_ms, bool en_carga);

    // WebKit saw the process stop answering input; true when this hang was not yet reported.
    [[nodiscard]] bool sin_respuesta();

    // Whether the process has let a heartbeat go unanswered for longer than two beats.
    [[nodiscard]] bool callado(std::uint64_t ahora_ms, bool latido_en_vuelo) const;

  private:
    std::uint64_t ultima_ms_ = 0;
    bool informada_ = false;
};

}  // namespace tirk::gtk

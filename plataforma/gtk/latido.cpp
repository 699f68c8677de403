/*
 * Judges from millisecond clock readings when a silent web process is to be reported, with one
 * flag shared by both report paths.
 */
#include "plataforma/gtk/latido.hpp"

namespace tirk::gtk {

void VigiaLatido::senal_de_vida(std::uint64_t ahora_ms) {
    ultima_ms_ = ahora_ms;
    informada_ = false;
}

bool VigiaLatido::revisar(std::uint64_t ahora_ms, bool en_carga) {
    // An earlier reading is turned away first: the unsigned subtraction below would wrap round to
    // an enormous silence.
    if (informada_ || ahora_ms < ultima_ms_) return false;
    const std::uint64_t limite = en_carga ? kSilencioCargaMs : kSilencioMs;
    if (ahora_ms - ultima_ms_ <= limite) return false;
    informada_ = true;
    return true;
}

bool VigiaLatido::sin_respuesta() {
    if (informada_) return false;
    informada_ = true;
    return true;
}

bool VigiaLatido::callado(std::uint64_t ahora_ms, bool latido_en_vuelo) const {
    return latido_en_vuelo && ahora_ms > ultima_ms_ && ahora_ms - ultima_ms_ > 2 * kIntervaloMs;
}

}  // namespace tirk::gtk

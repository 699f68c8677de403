#pragma once

// The keyboard as the X server reads it, before any grab sends its keys to one client: the
// window's focus reading (eventos_ventana.cpp) tells a grab a key's press began from one that
// takes the keyboard away, and the global shortcuts (complemento_atajos.cpp) tell the hand's
// press of their key from the repeats the server makes while it is held.

#include <gdk/gdk.h>

#include <optional>

namespace tirk::gtk {

// A press of a key by the hand, as the server stamped it.
struct PulsacionX {
    guint32 momento = 0;
    unsigned int tecla = 0;  // its keycode
};

// Starts hearing the presses of `pantalla`'s keyboards, once per display; main thread only.
// Without XInput 2.1 nothing is heard.
void oir_teclado(GdkDisplay* pantalla);

// The last press heard since oir_teclado; none before the first, or where none is heard.
[[nodiscard]] std::optional<PulsacionX> ultima_pulsacion(GdkDisplay* pantalla);

// Whether a key is down now, as the server has it: a round trip.
[[nodiscard]] bool alguna_tecla_abajo(GdkDisplay* pantalla);

}  // namespace tirk::gtk

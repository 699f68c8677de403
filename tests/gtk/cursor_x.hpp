#pragma once

// What the tests see and do through X itself, apart from them so that Xlib's macros stay out of
// them: the cursor the X server shows, as the user sees it, and another program on the display.

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace tirk::gtk::prueba {

struct CursorX {
    std::string nombre;  // the name it was loaded by, when it has one
    int ancho = 0;
    int alto = 0;
    int x = 0;  // its hot spot
    int y = 0;
    std::size_t huella = 0;  // of its picture
    bool operator==(const CursorX&) const = default;
};

std::ostream& operator<<(std::ostream& o, const CursorX& c);

// Read through a connection of its own to the display, from any thread.
std::optional<CursorX> cursor_en_pantalla();

// Whether another client holds a key (by its keysym's name) by a grab on the root window, as a
// hot-key daemon does once it has started; read through a connection of its own.
bool tecla_atada(const std::string& tecla);

// Whether another client holds the keyboard (a screen locker once it has locked). Asked by
// taking it for a moment when none does, which the window that has the focus hears.
bool teclado_tomado();

// Another program, to the X server: a connection of its own with a window the window manager
// manages, and a menu as any program opens one, which takes the pointer and the keyboard while it
// is open. Used from one thread.
class OtroPrograma {
  public:
    OtroPrograma(int x, int y, int ancho, int alto);
    ~OtroPrograma();
    OtroPrograma(const OtroPrograma&) = delete;
    OtroPrograma& operator=(const OtroPrograma&) = delete;
    // Its window as xdotool names it; empty when the display could not be opened.
    [[nodiscard]] std::string ventana() const;
    // Opens a menu at a point of the screen, holds it open `ms` milliseconds and closes it: false
    // when the server never let it take the pointer and the keyboard.
    bool menu(int x, int y, int ms);
    // Locks the screen `ms` milliseconds as a screen locker does, taking the pointer and the
    // keyboard on the root window (i3lock, slock) or on a window of its own over the whole
    // screen (xtrlock): false when the server never let it take them.
    bool bloquear(bool en_raiz, int ms);
    // Holds a key (by its keysym's name) as a hot-key daemon does: a grab on the root window that
    // X activates for the key's press alone. False when another client holds it.
    bool atar_tecla(const std::string& tecla);

  private:
    void* pantalla_ = nullptr;
    unsigned long ventana_ = 0;
};

}  // namespace tirk::gtk::prueba

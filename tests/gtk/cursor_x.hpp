#pragma once

// The cursor the X server shows, as the user sees it, apart from the tests so that Xlib's macros
// stay out of them.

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

}  // namespace tirk::gtk::prueba

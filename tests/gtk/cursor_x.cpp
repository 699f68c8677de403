#include "cursor_x.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <functional>

namespace tirk::gtk::prueba {

std::ostream& operator<<(std::ostream& o, const CursorX& c) {
    return o << '"' << c.nombre << "\" " << c.ancho << "x" << c.alto << " #" << c.huella;
}

std::optional<CursorX> cursor_en_pantalla() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    int evento = 0;
    int error = 0;
    std::optional<CursorX> r;
    if (XFixesQueryExtension(d, &evento, &error) != False) {
        if (XFixesCursorImage* i = XFixesGetCursorImage(d)) {
            std::string pixeles;
            for (int k = 0; k < i->width * i->height; ++k)
                pixeles += std::to_string(i->pixels[k]) + ",";
            r = CursorX{i->name != nullptr ? i->name : "", i->width, i->height, i->xhot, i->yhot,
                        std::hash<std::string>{}(pixeles)};
            XFree(i);
        }
    }
    XCloseDisplay(d);
    return r;
}

}  // namespace tirk::gtk::prueba

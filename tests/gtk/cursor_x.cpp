#include "cursor_x.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <functional>
#include <thread>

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

OtroPrograma::OtroPrograma(int x, int y, int ancho, int alto) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    pantalla_ = d;
    ventana_ = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(ancho),
                                   static_cast<unsigned>(alto), 0, 0, 0x884400);
    XStoreName(d, ventana_, "otro programa");
    XWMHints pistas{};
    pistas.flags = InputHint;
    pistas.input = True;
    XSetWMHints(d, ventana_, &pistas);
    // Placed where it asks, as the window manager honours a program's own position.
    XSizeHints tamano{};
    tamano.flags = USPosition | USSize;
    tamano.x = x;
    tamano.y = y;
    tamano.width = ancho;
    tamano.height = alto;
    XSetWMNormalHints(d, ventana_, &tamano);
    XMapWindow(d, ventana_);
    XSync(d, False);
}

OtroPrograma::~OtroPrograma() {
    if (pantalla_ != nullptr) XCloseDisplay(static_cast<Display*>(pantalla_));
}

std::string OtroPrograma::ventana() const {
    return pantalla_ != nullptr ? std::to_string(ventana_) : std::string();
}

bool OtroPrograma::menu(int x, int y, int ms) {
    auto* d = static_cast<Display*>(pantalla_);
    if (d == nullptr) return false;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0xdddddd;
    const Window menu = XCreateWindow(d, DefaultRootWindow(d), x, y, 120, 160, 0, CopyFromParent,
                                      InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, menu);
    XSync(d, False);
    // Another client may hold the pointer a moment longer (a window manager ending a move).
    bool tomado = false;
    for (int i = 0; i < 40 && !tomado; ++i) {
        const int puntero = XGrabPointer(d, menu, True, ButtonPressMask | ButtonReleaseMask,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        const int teclado = XGrabKeyboard(d, menu, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        tomado = puntero == GrabSuccess && teclado == GrabSuccess;
        if (!tomado) {
            XUngrabPointer(d, CurrentTime);
            XUngrabKeyboard(d, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    XSync(d, False);
    if (tomado) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XDestroyWindow(d, menu);
    XSync(d, False);
    return tomado;
}

}  // namespace tirk::gtk::prueba

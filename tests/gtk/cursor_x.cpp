/*
 * Speaks to the X server through Xlib, both to observe the display and to act as a second client
 * on it. The query functions open a connection, ask one thing and close it, which also drops any
 * grab made to find the answer. OtroPrograma instead keeps one connection and window from
 * constructor to destructor, and its actions return false if the display never opened. Grabs go
 * through two shared helpers, one for pointer and keyboard together and one for a single key.
 * XSync follows the requests whose effect must have reached the server before the code goes on.
 */
#include "cursor_x.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tirk::gtk::prueba {

// The hot spot is not printed although equality compares it, so two unequal cursors can print
// alike.
std::ostream& operator<<(std::ostream& o, const CursorX& c) {
    return o << '"' << c.nombre << "\" " << c.ancho << "x" << c.alto << " #" << c.huella;
}

// Empty when the display does not open, the server lacks XFixes or it gives no image.
std::optional<CursorX> cursor_en_pantalla() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return std::nullopt;
    int evento = 0;
    int error = 0;
    std::optional<CursorX> r;
    if (XFixesQueryExtension(d, &evento, &error) != False) {
        if (XFixesCursorImage* i = XFixesGetCursorImage(d)) {
            // The comma keeps neighbouring values apart: without it the pixels 1, 23 and 12, 3
            // would make the same text and the same hash.
            std::string pixeles;
            for (int k = 0; k < i->width * i->height; ++k)
                pixeles += std::to_string(i->pixels[k]) + ",";
            // The name may be null, and it is copied here because XFree releases it along with the
            // image.
            r = CursorX{i->name != nullptr ? i->name : "", i->width, i->height, i->xhot, i->yhot,
                        std::hash<std::string>{}(pixeles)};
            XFree(i);
        }
    }
    XCloseDisplay(d);
    return r;
}

// On failure `pantalla_` stays null, which the other methods check before using the connection.
OtroPrograma::OtroPrograma(int x, int y, int ancho, int alto) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    pantalla_ = d;
    ventana_ = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(ancho),
                                   static_cast<unsigned>(alto), 0, 0, 0x884400);
    XStoreName(d, ventana_, "otro programa");
    XWMHints pistas{};
    // Tells the window manager that this window accepts the keyboard focus.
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

// Closing the connection is enough: the server then destroys its windows and releases its grabs,
// key grabs included.
OtroPrograma::~OtroPrograma() {
    if (pantalla_ != nullptr) XCloseDisplay(static_cast<Display*>(pantalla_));
}

std::string OtroPrograma::ventana() const {
    return pantalla_ != nullptr ? std::to_string(ventana_) : std::string();
}

namespace {

// Takes the pointer and the keyboard on `ventana` and holds them `ms` milliseconds. Another client
// may hold the pointer a moment longer (a window manager ending a move).
bool agarrar(Display* d, Window ventana, int ms) {
    // Up to 40 tries, 50 ms apart, so about two seconds before giving up.
    bool tomado = false;
    for (int i = 0; i < 40 && !tomado; ++i) {
        const int puntero = XGrabPointer(d, ventana, True, ButtonPressMask | ButtonReleaseMask,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        const int teclado =
            XGrabKeyboard(d, ventana, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        tomado = puntero == GrabSuccess && teclado == GrabSuccess;
        if (!tomado) {
            // One of the two may have been granted. It is given back before waiting, so that a
            // half-taken grab does not block the client being waited for.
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
    XSync(d, False);
    return tomado;
}

// Override-redirect keeps the window manager from placing or framing the window, so it appears at
// exactly x, y. It must be mapped before `agarrar`, as X refuses a grab on a window that is not
// viewable.
Window ventana_encima(Display* d, int x, int y, unsigned ancho, unsigned alto,
                      unsigned long color) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = color;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, ancho, alto, 0, CopyFromParent,
                                   InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

// Grabs `tecla` on the root window with any modifiers: false when the server refuses it.
bool agarrar_tecla(Display* d, const std::string& tecla) {
    const KeySym simbolo = XStringToKeysym(tecla.c_str());
    const KeyCode codigo = simbolo != NoSymbol ? XKeysymToKeycode(d, simbolo) : 0;
    if (codigo == 0) return false;
    // Static because Xlib takes a plain function as its handler, so the lambda cannot capture. It
    // is reset on each call.
    static bool negada = false;
    negada = false;
    // Lets errors from earlier requests reach the previous handler before it is replaced.
    XSync(d, False);
    const auto antes = XSetErrorHandler([](Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) negada = true;
        return 0;
    });
    XGrabKey(d, codigo, AnyModifier, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    // XGrabKey reports nothing itself: a refusal comes later as a BadAccess error. This waits for
    // it while our handler is still in place.
    XSync(d, False);
    XSetErrorHandler(antes);
    return !negada;
}

}  // namespace

bool tecla_atada(const std::string& tecla) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const bool atada = !agarrar_tecla(d, tecla);
    XCloseDisplay(d);
    return atada;
}

// The server answers AlreadyGrabbed only when another client holds the keyboard. If the grab
// succeeds, closing the connection releases it.
bool teclado_tomado() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const bool tomado = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                                      CurrentTime) == AlreadyGrabbed;
    XCloseDisplay(d);
    return tomado;
}

// The grab lasts until the destructor closes the connection.
bool OtroPrograma::atar_tecla(const std::string& tecla) {
    auto* d = static_cast<Display*>(pantalla_);
    return d != nullptr && agarrar_tecla(d, tecla);
}

// Blocks the calling thread while the menu is open. The window is destroyed only after `agarrar`
// has released its grabs.
bool OtroPrograma::menu(int x, int y, int ms) {
    auto* d = static_cast<Display*>(pantalla_);
    if (d == nullptr) return false;
    const Window menu = ventana_encima(d, x, y, 120, 160, 0xdddddd);
    const bool tomado = agarrar(d, menu, ms);
    XDestroyWindow(d, menu);
    XSync(d, False);
    return tomado;
}

bool OtroPrograma::bloquear(bool en_raiz, int ms) {
    auto* d = static_cast<Display*>(pantalla_);
    if (d == nullptr) return false;
    // The root window is always viewable, so this case needs no window of its own.
    if (en_raiz) return agarrar(d, DefaultRootWindow(d), ms);
    const Window velo =
        ventana_encima(d, 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                       static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))), 0x000000);
    const bool tomado = agarrar(d, velo, ms);
    XDestroyWindow(d, velo);
    XSync(d, False);
    return tomado;
}

}  // namespace tirk::gtk::prueba

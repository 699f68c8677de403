// The keyboard's presses as XInput 2's raw events tell them. The server sends a client that asks
// on the root window the raw press of every key before it looks for a grab of that key, whoever
// holds the keyboard then (XInput 2.1), and sends none for the repeats of a key held down: the
// grab a press activates and the press itself carry the raw press's time.

#include "plataforma/gtk/teclado_x.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <array>

#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk {

namespace {

struct Teclado {
    Display* pantalla = nullptr;
    int codigo_xinput = -1;
    std::optional<PulsacionX> ultima;
};

constexpr const char* kClave = "tirk-teclado-x";

GdkFilterReturn leer_pulsacion(GdkXEvent* crudo, GdkEvent* /*evento*/, gpointer datos) {
    auto* t = static_cast<Teclado*>(datos);
    auto* x = static_cast<XEvent*>(crudo);
    if (x->type != GenericEvent || x->xany.display != t->pantalla ||
        x->xcookie.extension != t->codigo_xinput || x->xcookie.evtype != XI_RawKeyPress ||
        x->xcookie.data == nullptr)
        return GDK_FILTER_CONTINUE;
    const auto* crudo_xi = static_cast<const XIRawEvent*>(x->xcookie.data);
    t->ultima = PulsacionX{static_cast<guint32>(crudo_xi->time),
                           static_cast<unsigned int>(crudo_xi->detail)};
    return GDK_FILTER_CONTINUE;
}

Teclado* teclado_de(GdkDisplay* pantalla) {
    return static_cast<Teclado*>(g_object_get_data(G_OBJECT(pantalla), kClave));
}

}  // namespace

void oir_teclado(GdkDisplay* pantalla) {
    if (pantalla == nullptr || !GDK_IS_X11_DISPLAY(pantalla) || teclado_de(pantalla) != nullptr)
        return;
    auto* t = new Teclado;
    t->pantalla = GDK_DISPLAY_XDISPLAY(pantalla);
    int evento = 0;
    int error = 0;
    if (XQueryExtension(t->pantalla, "XInputExtension", &t->codigo_xinput, &evento, &error) !=
        False) {
        std::array<unsigned char, XIMaskLen(XI_RawKeyPress)> mascara{};
        XISetMask(mascara.data(), XI_RawKeyPress);
        XIEventMask seleccion{XIAllMasterDevices, static_cast<int>(mascara.size()), mascara.data()};
        gdk_x11_display_error_trap_push(pantalla);
        XISelectEvents(t->pantalla, DefaultRootWindow(t->pantalla), &seleccion, 1);
        gdk_x11_display_error_trap_pop_ignored(pantalla);
    }
    // Before every window's filters, and so before the shortcut's key reaches keybinder.
    gdk_window_add_filter(nullptr, &a_salvo<&leer_pulsacion>, t);
    g_object_set_data_full(G_OBJECT(pantalla), kClave, t, [](gpointer datos) {
        gdk_window_remove_filter(nullptr, &a_salvo<&leer_pulsacion>, datos);
        delete static_cast<Teclado*>(datos);
    });
}

std::optional<PulsacionX> ultima_pulsacion(GdkDisplay* pantalla) {
    const Teclado* t = pantalla != nullptr ? teclado_de(pantalla) : nullptr;
    return t != nullptr ? t->ultima : std::nullopt;
}

bool alguna_tecla_abajo(GdkDisplay* pantalla) {
    if (pantalla == nullptr || !GDK_IS_X11_DISPLAY(pantalla)) return false;
    std::array<char, 32> teclas{};
    XQueryKeymap(GDK_DISPLAY_XDISPLAY(pantalla), teclas.data());
    for (const char byte : teclas)
        if (byte != 0) return true;
    return false;
}

}  // namespace tirk::gtk

// Another X client that holds Ctrl+Alt+Z as a global key grab, as a program with the same
// shortcut would. It says "agarrada" once the server has taken the grab and holds it until
// it is ended.

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool rechazada = false;

int al_error(Display* /*pantalla*/, XErrorEvent* /*error*/) {
    rechazada = true;
    return 0;
}

}  // namespace

int main() {
    Display* pantalla = XOpenDisplay(nullptr);
    if (pantalla == nullptr) return 2;
    XSetErrorHandler(al_error);
    XGrabKey(pantalla, XKeysymToKeycode(pantalla, XK_z), ControlMask | Mod1Mask,
             DefaultRootWindow(pantalla), True, GrabModeAsync, GrabModeAsync);
    XSync(pantalla, False);
    if (rechazada) return 3;
    std::printf("agarrada\n");
    std::fflush(stdout);
    for (;;) pause();
}

// The global-shortcuts plug-in.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "comun/fallo.hpp"
#include "plataforma/gtk/complementos_gtk.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/teclado_x.hpp"

namespace tirk::gtk {

namespace {

// A key held past the keyboard's repeat delay is pressed again by the server at every repeat, and
// each press reaches the grab's holder as the first did: keybinder would run the shortcut at each.
// The hand's press is the one the server heard from the keyboard (teclado_x.hpp); the others never
// reach keybinder, whose filter on the root window runs after this one. With nothing heard from
// the keyboard every press is taken for the hand's.
GdkFilterReturn sin_repeticiones(GdkXEvent* crudo, GdkEvent* /*evento*/, gpointer /*datos*/) {
    const auto* x = static_cast<const XEvent*>(crudo);
    if (x->type != KeyPress || x->xkey.window != x->xkey.root) return GDK_FILTER_CONTINUE;
    const auto mano = ultima_pulsacion(gdk_x11_lookup_xdisplay(x->xany.display));
    if (!mano ||
        (mano->momento == static_cast<guint32>(x->xkey.time) && mano->tecla == x->xkey.keycode))
        return GDK_FILTER_CONTINUE;
    return GDK_FILTER_REMOVE;
}

// Global shortcuts through keybinder: X11 key grabs, presses only. Binding runs on the main
// thread; a grab the X server refuses (another client holds the keys) is an error. While the keys
// are down the grab holds the keyboard, which no window takes for a loss of its focus (see
// eventos_ventana.cpp, leer_foco).
class AtajosKeybinder final : public armazon::AtajosGlobales {
  public:
    explicit AtajosKeybinder(armazon::AlAtajo manejador) : manejador_(std::move(manejador)) {}
    AtajosKeybinder(const AtajosKeybinder&) = delete;
    AtajosKeybinder& operator=(const AtajosKeybinder&) = delete;
    // keybinder keeps a pointer to this plug-in with each key it holds: they go with it, or a
    // later press would reach a plug-in that is gone. Only on the thread that runs GTK, which
    // holds the keys.
    ~AtajosKeybinder() override {
        if (std::this_thread::get_id() != hilo_gtk_) return;
        for (const auto& acelerador : atados_)
            keybinder_unbind(acelerador.c_str(), &AtajosKeybinder::al_pulsar);
        if (iniciado_) gdk_window_remove_filter(nullptr, &a_salvo<&sin_repeticiones>, nullptr);
    }
    armazon::Hecho iniciar(armazon::App& app) override {
        app_ = app.debil();
        return {};
    }
    armazon::Res<armazon::Atajo> analizar(std::string_view texto) const override {
        return armazon::analizar_atajo_gtk(texto);
    }
    armazon::Hecho registrar(const armazon::Atajo& atajo) override {
        return en_principal([this, atajo]() -> armazon::Hecho {
            if (!preparar()) return rechazo("sin atajos globales fuera de X11");
            if (del_servidor(atajo))
                return rechazo("the X server keeps " + atajo.texto + " for switching terminals");
            const auto acelerador = armazon::acelerador_gtk(atajo);
            if (!keybinder_bind(acelerador.c_str(), &AtajosKeybinder::al_pulsar, this))
                return rechazo("the keys of " + atajo.texto + " are held by another program");
            atados_.push_back(acelerador);
            return {};
        });
    }
    armazon::Hecho desregistrar(const armazon::Atajo& atajo) override {
        return en_principal([this, atajo]() -> armazon::Hecho {
            if (!preparar()) return rechazo("sin atajos globales fuera de X11");
            const auto acelerador = armazon::acelerador_gtk(atajo);
            keybinder_unbind(acelerador.c_str(), &AtajosKeybinder::al_pulsar);
            std::erase(atados_, acelerador);
            return {};
        });
    }

  private:
    // Control+Alt with a function key: XKB's type for those keys consumes both modifiers and
    // the server acts on them itself (it switches terminals), so a grab would take the keys
    // from everyone and never fire.
    static bool del_servidor(const armazon::Atajo& atajo) {
        const std::string_view t = atajo.tecla;
        return atajo.control && atajo.alt && t.size() >= 2 && t[0] == 'F' &&
               t.find_first_not_of("0123456789", 1) == std::string_view::npos;
    }
    template <class F>
    armazon::Hecho en_principal(F trabajo) {
        auto app = app_.fuerte();
        if (!app) return rechazo("the application is gone");
        auto r = app->en_hilo_principal_y_esperar(std::move(trabajo));
        if (!r) return std::unexpected(r.error());
        return *r;
    }
    // Main thread only.
    bool preparar() {
        if (!iniciado_) {
            oir_teclado(gdk_display_get_default());
            gdk_window_add_filter(nullptr, &a_salvo<&sin_repeticiones>, nullptr);
            keybinder_init();
            // Matched as typed: "cooked" matching compares the key after XKB has consumed
            // modifiers (Control+Shift+K arrives as K), so a shortcut with Shift would hold its
            // keys and never fire.
            keybinder_set_use_cooked_accelerators(FALSE);
            iniciado_ = true;
            hilo_gtk_ = std::this_thread::get_id();
        }
        return keybinder_supported() != FALSE;
    }
    static void al_pulsar(const char* tecla, void* datos) {
        sin_propagar([&] {
            auto* yo = static_cast<AtajosKeybinder*>(datos);
            auto fuerte = yo->app_.fuerte();
            if (!fuerte || !yo->manejador_) return;
            armazon::App app = std::move(*fuerte);
            armazon::Atajo pulsado;
            pulsado.texto = tecla != nullptr ? tecla : "";
            yo->manejador_(app, pulsado, armazon::EstadoAtajo::Pulsado);
        });
    }

    armazon::AlAtajo manejador_;
    armazon::AppDebil app_;
    bool iniciado_ = false;
    std::vector<std::string> atados_;  // the accelerators this plug-in holds, main thread only
    std::thread::id hilo_gtk_;
};

}  // namespace

std::shared_ptr<armazon::AtajosGlobales> crear_atajos_globales(armazon::AlAtajo manejador) {
    return std::make_shared<AtajosKeybinder>(std::move(manejador));
}

}  // namespace tirk::gtk

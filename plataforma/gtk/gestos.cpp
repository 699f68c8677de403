// The user's input on a window's page, as the view hears it, and the gesture behind what the
// page asks of the window (armazon::Gesto).

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

// How long after an input its page may still be acting on it: a busy page hears an input late,
// and the engine's action does not say which input it came from. Within it an ask may be any of
// the inputs since; after it, only the latest. The engine itself stops reading a page's timers as
// the user's after a second.
constexpr std::uint64_t kOidaMs = 1000;

void contar(VentanaGtk& v) {
    ++v.entradas;
    v.momentos_entradas[v.entradas % v.momentos_entradas.size()] = ahora_ms();
}

// Before WebKit's own handlers, so that the page's handlers of this input already see it counted.
gboolean al_pulsar(VentanaGtk& v, const GdkEventButton* e) {
    if (e->type == GDK_BUTTON_PRESS) contar(v);
    return FALSE;
}

gboolean al_tocar(VentanaGtk& v, const GdkEventTouch* e) {
    if (e->type == GDK_TOUCH_BEGIN) contar(v);
    return FALSE;
}

// X repeats a key held down as further presses with no release between them (GDK asks for
// detectable repeats): only its first press is the user's.
gboolean al_teclear(VentanaGtk& v, const GdkEventKey* e) {
    if (e->type == GDK_KEY_RELEASE) {
        v.teclas_abajo.erase(e->hardware_keycode);
    } else if (v.teclas_abajo.insert(e->hardware_keycode).second) {
        contar(v);
    }
    return FALSE;
}

}  // namespace

armazon::Gesto gesto_de(const VentanaGtk& v, WebKitNavigationAction* accion) {
    if (webkit_navigation_action_is_user_gesture(accion) == FALSE || v.entradas == 0) return {};
    const std::uint64_t ahora = ahora_ms();
    const std::uint64_t guardadas = v.momentos_entradas.size();
    std::uint64_t desde = v.entradas;
    while (desde > 1 && v.entradas - (desde - 1) < guardadas &&
           ahora - v.momentos_entradas[(desde - 1) % guardadas] <= kOidaMs) {
        --desde;
    }
    return armazon::Gesto{v.id, desde, v.entradas};
}

armazon::Gesto gesto_de_la_ultima(const VentanaGtk& v, const std::string& uri) {
    return v.ultima_accion.uri == uri ? v.ultima_accion.gesto : armazon::Gesto{};
}

void conectar_gestos(VentanaGtk& v) {
    VentanaGtk* p = &v;
    auto& s = v.senales;
    s.conectar(v.web, "button-press-event",
               [p](GtkWidget*, GdkEventButton* e) { return al_pulsar(*p, e); });
    s.conectar(v.web, "touch-event", [p](GtkWidget*, GdkEventTouch* e) { return al_tocar(*p, e); });
    const auto teclear = [p](GtkWidget*, GdkEventKey* e) { return al_teclear(*p, e); };
    s.conectar(v.web, "key-press-event", teclear);
    s.conectar(v.web, "key-release-event", teclear);
    // A key released while the view had not the keyboard is never heard released.
    s.conectar(v.web, "focus-out-event", [p](GtkWidget*, GdkEventFocus*) -> gboolean {
        p->teclas_abajo.clear();
        return FALSE;
    });
    // Ahead of the window's policy (navegacion.cpp), which judges some of the top's navigations
    // only later, when the action is gone: the gesture is read while it is at hand.
    s.conectar(v.web, "decide-policy",
               [p](WebKitWebView*, WebKitPolicyDecision* decision,
                   WebKitPolicyDecisionType tipo) -> gboolean {
                   if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                       tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       return FALSE;
                   }
                   auto* accion = webkit_navigation_policy_decision_get_navigation_action(
                       WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                   p->ultima_accion.uri =
                       webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
                   p->ultima_accion.gesto = gesto_de(*p, accion);
                   return FALSE;
               });
}

}  // namespace tirk::gtk

// The user's input on a window's page, as the view hears it, and the gesture behind what the
// page asks of the window (armazon::Gesto).

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

// Before WebKit's own handlers, so that the page's handlers of this input already see it counted.
gboolean al_pulsar(VentanaGtk& v, const GdkEventButton* e) {
    if (e->type == GDK_BUTTON_PRESS) ++v.entradas;
    return FALSE;
}

gboolean al_tocar(VentanaGtk& v, const GdkEventTouch* e) {
    if (e->type == GDK_TOUCH_BEGIN) ++v.entradas;
    return FALSE;
}

}  // namespace

std::uint64_t gesto_de(const VentanaGtk& v, WebKitNavigationAction* accion) {
    return webkit_navigation_action_is_user_gesture(accion) != FALSE ? v.entradas : 0;
}

std::uint64_t gesto_de_la_ultima(const VentanaGtk& v, const std::string& uri) {
    return v.ultima_accion.uri == uri ? v.ultima_accion.entrada : 0;
}

void conectar_gestos(VentanaGtk& v) {
    VentanaGtk* p = &v;
    auto& s = v.senales;
    s.conectar(v.web, "button-press-event",
               [p](GtkWidget*, GdkEventButton* e) { return al_pulsar(*p, e); });
    s.conectar(v.web, "touch-event", [p](GtkWidget*, GdkEventTouch* e) { return al_tocar(*p, e); });
    s.conectar(v.web, "key-press-event", [p](GtkWidget*, GdkEventKey*) -> gboolean {
        ++p->entradas;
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
                   p->ultima_accion.entrada = gesto_de(*p, accion);
                   return FALSE;
               });
}

}  // namespace tirk::gtk

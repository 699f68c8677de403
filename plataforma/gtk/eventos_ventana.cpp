// What the window manager and GTK tell a window: a close asked, its end, its size, place,
// state, focus and scale, and the last press on its page.

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

namespace ev = armazon::evento_ventana;

gboolean al_pedir_cierre(GtkWidget*, GdkEvent*, gpointer datos) {
    avisar(*de(datos), ev::CierrePedido{});
    return TRUE;  // the application destroys it unless a handler prevented it
}

void al_destruir(GtkWidget*, gpointer datos) {
    auto* v = de(datos);
    MotorGtk* motor = v->motor;
    const armazon::IdVentana id = v->id;
    v->destruyendo = true;
    if (v->fuente_latido != 0) g_source_remove(v->fuente_latido);
    v->fuente_latido = 0;
    if (v->fuente_sin_respuesta != 0) g_source_remove(v->fuente_sin_respuesta);
    v->fuente_sin_respuesta = 0;
    g_signal_handlers_disconnect_by_data(v->contenido, v);
    g_signal_handlers_disconnect_by_data(v->web, v);
    if (v->estilo != nullptr) g_object_unref(v->estilo);
    if (v->aceleradores != nullptr) g_object_unref(v->aceleradores);
    g_object_unref(v->contenido);
    if (motor->receptor() != nullptr) motor->receptor()->al_evento_ventana(id, ev::Destruida{});
    motor->olvidar(id);
}

gboolean al_configurar(GtkWidget*, GdkEventConfigure*, gpointer datos) {
    auto& v = *de(datos);
    auto tamano = consultar_ventana(v, armazon::Consulta::TamanoInterior);
    auto posicion = consultar_ventana(v, armazon::Consulta::PosicionExterior);
    auto* anterior_t =
        static_cast<armazon::TamanoFisico*>(g_object_get_data(G_OBJECT(v.ventana), "tirk-tamano"));
    auto* anterior_p = static_cast<armazon::PosicionFisica*>(
        g_object_get_data(G_OBJECT(v.ventana), "tirk-posicion"));
    if (tamano) {
        const auto t = std::get<armazon::TamanoFisico>(*tamano);
        if (anterior_t == nullptr || !(*anterior_t == t)) {
            g_object_set_data_full(
                G_OBJECT(v.ventana), "tirk-tamano", new armazon::TamanoFisico(t),
                [](gpointer q) { delete static_cast<armazon::TamanoFisico*>(q); });
            avisar(v, ev::Redimensionada{t});
            if (v.destruyendo) return FALSE;
        }
    }
    if (posicion) {
        const auto p = std::get<armazon::PosicionFisica>(*posicion);
        if (anterior_p == nullptr || !(*anterior_p == p)) {
            g_object_set_data_full(
                G_OBJECT(v.ventana), "tirk-posicion", new armazon::PosicionFisica(p),
                [](gpointer q) { delete static_cast<armazon::PosicionFisica*>(q); });
            avisar(v, ev::Movida{p});
        }
    }
    return FALSE;
}

gboolean al_cambiar_estado(GtkWidget*, GdkEventWindowState* evento, gpointer datos) {
    auto& v = *de(datos);
    v.estado = evento->new_window_state;
    // The window manager has acted on these, as asked or not.
    v.estado_pedido.mascara = GdkWindowState(v.estado_pedido.mascara & ~evento->changed_mask);
    // Minimizing, restoring, maximizing or going full screen may keep the inner size, and then
    // no configure event comes; the program hears of each as a resize all the same.
    constexpr int kForma =
        GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    if ((evento->changed_mask & kForma) != 0) {
        if (auto t = consultar_ventana(v, armazon::Consulta::TamanoInterior)) {
            avisar(v, ev::Redimensionada{std::get<armazon::TamanoFisico>(*t)});
        }
    }
    return FALSE;
}

gboolean al_enfocar(GtkWidget*, GdkEventFocus* evento, gpointer datos) {
    auto& v = *de(datos);
    const bool dentro = evento->in != 0;
    if (dentro) gtk_window_set_urgency_hint(v.ventana, FALSE);
    avisar(v, ev::Foco{dentro});
    return FALSE;
}

void al_cambiar_escala(GObject*, GParamSpec*, gpointer datos) {
    auto& v = *de(datos);
    auto t = consultar_ventana(v, armazon::Consulta::TamanoInterior);
    avisar(v,
           ev::EscalaCambiada{static_cast<double>(escala(v)),
                              t ? std::get<armazon::TamanoFisico>(*t) : armazon::TamanoFisico{}});
}

gboolean al_pulsar(GtkWidget*, GdkEventButton* evento, gpointer datos) {
    auto& v = *de(datos);
    v.boton = evento->button;
    v.momento = evento->time;
    return FALSE;
}

void al_realizar(GtkWidget* w, gpointer datos) {
    auto& v = *de(datos);
    if (v.minimizable && v.maximizable) return;
    // Only the window manager can take these buttons away (Motif hints on X11).
    int funciones = GDK_FUNC_ALL;
    if (!v.minimizable) funciones |= GDK_FUNC_MINIMIZE;
    if (!v.maximizable) funciones |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(w), static_cast<GdkWMFunction>(funciones));
}

}  // namespace

void conectar_eventos(VentanaGtk& v) {
    VentanaGtk* p = &v;
    g_signal_connect(v.ventana, "delete-event", G_CALLBACK(al_pedir_cierre), p);
    g_signal_connect(v.ventana, "destroy", G_CALLBACK(al_destruir), p);
    g_signal_connect(v.ventana, "configure-event", G_CALLBACK(al_configurar), p);
    g_signal_connect(v.ventana, "window-state-event", G_CALLBACK(al_cambiar_estado), p);
    g_signal_connect(v.ventana, "focus-in-event", G_CALLBACK(al_enfocar), p);
    g_signal_connect(v.ventana, "focus-out-event", G_CALLBACK(al_enfocar), p);
    g_signal_connect(v.ventana, "notify::scale-factor", G_CALLBACK(al_cambiar_escala), p);
    g_signal_connect(v.ventana, "realize", G_CALLBACK(al_realizar), p);
    g_signal_connect(v.web, "button-press-event", G_CALLBACK(al_pulsar), p);
}

}  // namespace tirk::gtk

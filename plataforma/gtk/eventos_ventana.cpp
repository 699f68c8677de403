// What the window manager and GTK tell a window: a close asked, its end, its size, place,
// state, focus and scale, and the last press on its page.

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

namespace ev = armazon::evento_ventana;

void al_destruir(VentanaGtk* v) {
    MotorGtk* motor = v->motor;
    const armazon::IdVentana id = v->id;
    v->destruyendo = true;
    if (v->fuente_latido != 0) g_source_remove(v->fuente_latido);
    v->fuente_latido = 0;
    if (v->fuente_sin_respuesta != 0) g_source_remove(v->fuente_sin_respuesta);
    v->fuente_sin_respuesta = 0;
    if (v->fuente_saludo != 0) g_source_remove(v->fuente_saludo);
    v->fuente_saludo = 0;
    v->senales.soltar();
    v->estilo.reset();
    v->aceleradores.reset();
    v->contenido.reset();
    if (motor->receptor() != nullptr) motor->receptor()->al_evento_ventana(id, ev::Destruida{});
    motor->olvidar(id);
}

gboolean al_configurar(VentanaGtk& v) {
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
            MotorGtk* motor = v.motor;
            const armazon::IdVentana id = v.id;
            avisar(v, ev::Redimensionada{t});
            // A handler may have closed the window, and its record with it.
            if (motor->buscar(id) == nullptr || v.destruyendo) return FALSE;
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

gboolean al_cambiar_estado(VentanaGtk& v, const GdkEventWindowState* evento) {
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

gboolean al_enfocar(VentanaGtk& v, const GdkEventFocus* evento) {
    const bool dentro = evento->in != 0;
    if (dentro) gtk_window_set_urgency_hint(v.ventana, FALSE);
    avisar(v, ev::Foco{dentro});
    return FALSE;
}

void al_cambiar_escala(VentanaGtk& v) {
    auto t = consultar_ventana(v, armazon::Consulta::TamanoInterior);
    avisar(v,
           ev::EscalaCambiada{static_cast<double>(escala(v)),
                              t ? std::get<armazon::TamanoFisico>(*t) : armazon::TamanoFisico{}});
}

void al_realizar(VentanaGtk& v, GtkWidget* w) {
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
    conectar(v.ventana, "delete-event", [p](GtkWidget*, GdkEvent*) -> gboolean {
        avisar(*p, ev::CierrePedido{});
        return TRUE;  // the application destroys it unless a handler prevented it
    });
    conectar(v.ventana, "destroy", [p](GtkWidget*) { al_destruir(p); });
    conectar(v.ventana, "configure-event",
             [p](GtkWidget*, GdkEventConfigure*) { return al_configurar(*p); });
    conectar(v.ventana, "window-state-event",
             [p](GtkWidget*, GdkEventWindowState* e) { return al_cambiar_estado(*p, e); });
    const auto enfocar = [p](GtkWidget*, GdkEventFocus* e) { return al_enfocar(*p, e); };
    conectar(v.ventana, "focus-in-event", enfocar);
    conectar(v.ventana, "focus-out-event", enfocar);
    conectar(v.ventana, "notify::scale-factor",
             [p](GObject*, GParamSpec*) { al_cambiar_escala(*p); });
    conectar(v.ventana, "realize", [p](GtkWidget* w) { al_realizar(*p, w); });
    // The web view outlives the window's record by a little: its handlers go with the record.
    v.senales.conectar(v.web, "button-press-event", [p](GtkWidget*, GdkEventButton* e) -> gboolean {
        p->boton = e->button;
        p->momento = e->time;
        return FALSE;
    });
}

}  // namespace tirk::gtk

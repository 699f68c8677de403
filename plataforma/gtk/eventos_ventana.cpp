// What the window manager and GTK tell a window: a close asked, its end, its size, place,
// state, focus and scale, the last press on its page, and the presses on its resize edges.

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

namespace ev = armazon::evento_ventana;

void destruir_bordes(VentanaGtk& v);

void al_destruir(VentanaGtk* v) {
    MotorGtk* motor = v->motor;
    const armazon::IdVentana id = v->id;
    v->destruyendo = true;
    destruir_bordes(*v);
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

// A window without the system's frame has no edges for the window manager to grab: it gets
// areas of its own along them, thin enough to leave the page its input everywhere else, which
// hand a press over to the window manager as a resize from that edge. They are input-only
// windows above the web view, as GTK's own frame is: each has its cursor, so the page's cursor
// updates, which WebKit sets on its view's window, never fight ours.
constexpr int kBorde = 6;     // logical pixels into the window
constexpr int kEsquina = 16;  // how far a corner reaches along each of its edges

struct Tramo {
    GdkWindowEdge lado;
    const char* cursor;
};
// The four edges between the corners, then each corner as its two strips along the edges (a
// square would take a corner of the page's own title bar buttons).
constexpr std::array<Tramo, 12> kTramos = {{
    {GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
}};
static_assert(std::tuple_size_v<decltype(VentanaGtk::bordes)> == kTramos.size());

GdkRectangle rectangulo_tramo(std::size_t i, int ancho, int alto) {
    const int b = kBorde;
    const int e = kEsquina;
    const int largo_h = std::max(1, ancho - 2 * e);
    const int largo_v = std::max(1, alto - 2 * e);
    switch (i) {
        case 0:
            return {e, 0, largo_h, b};
        case 1:
            return {e, alto - b, largo_h, b};
        case 2:
            return {0, e, b, largo_v};
        case 3:
            return {ancho - b, e, b, largo_v};
        case 4:
            return {0, 0, e, b};
        case 5:
            return {0, 0, b, e};
        case 6:
            return {ancho - e, 0, e, b};
        case 7:
            return {ancho - b, 0, b, e};
        case 8:
            return {0, alto - b, e, b};
        case 9:
            return {0, alto - e, b, e};
        case 10:
            return {ancho - e, alto - b, e, b};
        default:
            return {ancho - b, alto - e, b, e};
    }
}

void crear_bordes(VentanaGtk& v) {
    GtkWidget* w = GTK_WIDGET(v.ventana);
    GdkWindow* padre = gtk_widget_get_window(w);
    if (padre == nullptr || v.bordes[0] != nullptr) return;
    GdkDisplay* pantalla = gdk_window_get_display(padre);
    for (std::size_t i = 0; i < kTramos.size(); ++i) {
        GdkWindowAttr a{};
        a.window_type = GDK_WINDOW_CHILD;
        a.wclass = GDK_INPUT_ONLY;
        a.width = 1;
        a.height = 1;
        a.event_mask = GDK_BUTTON_PRESS_MASK;
        const ObjetoG<GdkCursor> cursor(gdk_cursor_new_from_name(pantalla, kTramos[i].cursor));
        a.cursor = cursor.get();
        const int campos = cursor != nullptr ? GDK_WA_CURSOR : 0;
        v.bordes[i] = gdk_window_new(padre, &a, campos);
        gtk_widget_register_window(w, v.bordes[i]);
    }
    ajustar_bordes(v);
}

void destruir_bordes(VentanaGtk& v) {
    for (GdkWindow*& b : v.bordes) {
        if (b == nullptr) continue;
        gtk_widget_unregister_window(GTK_WIDGET(v.ventana), b);
        gdk_window_destroy(b);
        b = nullptr;
    }
}

gboolean al_pulsar_borde(VentanaGtk& v, const GdkEventButton* e) {
    if (e->type != GDK_BUTTON_PRESS || e->button != GDK_BUTTON_PRIMARY) return FALSE;
    for (std::size_t i = 0; i < kTramos.size(); ++i) {
        if (e->window != v.bordes[i] || v.bordes[i] == nullptr) continue;
        gtk_window_begin_resize_drag(v.ventana, kTramos[i].lado, static_cast<int>(e->button),
                                     static_cast<int>(std::lround(e->x_root)),
                                     static_cast<int>(std::lround(e->y_root)), e->time);
        return TRUE;
    }
    return FALSE;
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
    ajustar_bordes(v);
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
    crear_bordes(v);
    if (v.minimizable && v.maximizable) return;
    // Only the window manager can take these buttons away (Motif hints on X11).
    int funciones = GDK_FUNC_ALL;
    if (!v.minimizable) funciones |= GDK_FUNC_MINIMIZE;
    if (!v.maximizable) funciones |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(w), static_cast<GdkWMFunction>(funciones));
}

}  // namespace

void ajustar_bordes(VentanaGtk& v) {
    if (v.bordes[0] == nullptr) return;
    GtkWidget* w = GTK_WIDGET(v.ventana);
    constexpr int kSinBordes = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    const bool con_bordes = gtk_window_get_decorated(v.ventana) == FALSE &&
                            gtk_window_get_resizable(v.ventana) != FALSE &&
                            (v.estado & kSinBordes) == 0;
    if (!con_bordes) {
        for (GdkWindow* b : v.bordes) gdk_window_hide(b);
        return;
    }
    GdkWindow* g = gtk_widget_get_window(w);
    const int ancho = gdk_window_get_width(g);
    const int alto = gdk_window_get_height(g);
    for (std::size_t i = 0; i < kTramos.size(); ++i) {
        const GdkRectangle r = rectangulo_tramo(i, ancho, alto);
        gdk_window_move_resize(v.bordes[i], r.x, r.y, r.width, r.height);
        gdk_window_show(v.bordes[i]);
        // A child widget realized later (the web view, a new menu bar) stacks its window on
        // top of ours: they go back above it.
        gdk_window_raise(v.bordes[i]);
    }
}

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
    // The window may be unrealized after its record is gone, which took the edges with it.
    conectar(v.ventana, "unrealize", [motor = v.motor, id = v.id](GtkWidget*) {
        if (VentanaGtk* r = motor->buscar(id)) destruir_bordes(*r);
    });
    // Both run after GTK's own handler: the children's windows exist by then, and stack on top
    // of ours when they were just made.
    conectar(v.ventana, "map", [p](GtkWidget*) { ajustar_bordes(*p); });
    conectar(v.ventana, "size-allocate", [p](GtkWidget*, GdkRectangle*) { ajustar_bordes(*p); });
    conectar(v.ventana, "button-press-event",
             [p](GtkWidget*, GdkEventButton* e) { return al_pulsar_borde(*p, e); });
    // The web view outlives the window's record by a little: its handlers go with the record.
    v.senales.conectar(v.web, "button-press-event", [p](GtkWidget*, GdkEventButton* e) -> gboolean {
        p->boton = e->button;
        p->momento = e->time;
        return FALSE;
    });
}

}  // namespace tirk::gtk

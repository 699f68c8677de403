// What the window manager and GTK tell a window: a close asked, its end, its size, place,
// state, focus and scale, the last press on its page, and the pointer on its resize edges.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include "plataforma/gtk/teclado_x.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

namespace ev = armazon::evento_ventana;

void soltar_bordes(VentanaGtk& v);
void dejar_de_leer_foco(VentanaGtk& v);
void empezar_redimension(VentanaGtk& v, const GdkEvent* e);
void dejar_de_esperar(VentanaGtk& v);
void pedir_redimension(VentanaGtk& v, guint32 momento);

void al_destruir(VentanaGtk* v) {
    MotorGtk* motor = v->motor;
    const armazon::IdVentana id = v->id;
    v->destruyendo = true;
    soltar_bordes(*v);
    dejar_de_leer_foco(*v);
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

// A window without the system's frame has no edges for the window manager to grab: a left press
// within a few pixels of its edges resizes it. The press is taken on its way down to the widget
// under the pointer, by a gesture of the window's own that runs before that widget's handlers;
// every other press, the wheel and the pointer's moves go on to the page as anywhere else.
// Areas of their own over the web view would take all of those too, and GTK's own frame keeps
// its edges in a margin outside the window only where a compositor draws it, which openbox never
// runs and xfwm4 may not.
constexpr int kBorde = 3;     // logical pixels into the window
constexpr int kEsquina = 16;  // how far a corner reaches along each of its edges

bool con_bordes(const VentanaGtk& v) {
    constexpr int kSinBordes = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
    return gtk_window_get_decorated(v.ventana) == FALSE &&
           gtk_window_get_resizable(v.ventana) != FALSE && (v.estado & kSinBordes) == 0;
}

// The edge or corner a point of the window (in its own logical pixels) resizes it from. A corner
// reaches along both of its edges, never further in than they do.
std::optional<GdkWindowEdge> lado_en(double x, double y, int ancho, int alto) {
    const bool oeste = x < kBorde;
    const bool este = x >= ancho - kBorde;
    const bool norte = y < kBorde;
    const bool sur = y >= alto - kBorde;
    if (!oeste && !este && !norte && !sur) return std::nullopt;
    const bool arriba = y < kEsquina;
    const bool abajo = y >= alto - kEsquina;
    const bool izquierda = x < kEsquina;
    const bool derecha = x >= ancho - kEsquina;
    if ((norte && izquierda) || (oeste && arriba)) return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((norte && derecha) || (este && arriba)) return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((sur && izquierda) || (oeste && abajo)) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((sur && derecha) || (este && abajo)) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (norte) return GDK_WINDOW_EDGE_NORTH;
    if (sur) return GDK_WINDOW_EDGE_SOUTH;
    return oeste ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

// By GdkWindowEdge.
constexpr std::array<const char*, 8> kCursores = {"nw-resize", "n-resize", "ne-resize",
                                                  "w-resize",  "e-resize", "sw-resize",
                                                  "s-resize",  "se-resize"};

struct LiberarEvento {
    void operator()(GdkEvent* e) const noexcept { gdk_event_free(e); }
};

// Where an event happened in the window's own coordinates, whichever of its widgets' windows it
// came to; none for a window outside it (a menu's).
std::optional<std::pair<double, double>> punto_en_ventana(const VentanaGtk& v, const GdkEvent* e) {
    GdkWindow* propia = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    double x = 0;
    double y = 0;
    if (propia == nullptr || gdk_event_get_coords(e, &x, &y) == FALSE) return std::nullopt;
    for (GdkWindow* g = gdk_event_get_window(e); g != propia; g = gdk_window_get_parent(g)) {
        if (g == nullptr || gdk_window_get_window_type(g) != GDK_WINDOW_CHILD) return std::nullopt;
        gdk_window_coords_to_parent(g, x, y, &x, &y);
    }
    return std::pair{x, y};
}

// Gives the window under the pointer back the cursor the page last gave it.
void quitar_cursor(VentanaGtk& v) {
    auto& b = v.bordes;
    if (b.vestida == nullptr) return;
    g_signal_handler_disconnect(b.vestida.get(), b.aviso);
    b.aviso = 0;
    b.puesto = nullptr;
    gdk_window_set_cursor(b.vestida.get(), b.cursor_pagina.get());
    b.cursor_pagina.reset();
    b.vestida.reset();
}

// The pointer is over an edge: the window under it (the web view's, as a rule) wears the edge's
// cursor. The page sets its own there as the pointer moves over it, which is kept for when the
// pointer leaves the edge and replaced by the edge's meanwhile.
void poner_cursor(VentanaGtk& v, GdkWindow* g, GdkWindowEdge lado) {
    auto& b = v.bordes;
    if (b.vestida.get() != g) quitar_cursor(v);
    const auto i = static_cast<std::size_t>(lado);
    ObjetoG<GdkCursor>& cursor = b.cursores.at(i);
    if (cursor == nullptr) {
        cursor.reset(gdk_cursor_new_from_name(gdk_window_get_display(g), kCursores.at(i)));
        if (cursor == nullptr) return;
    }
    if (b.vestida == nullptr) {
        b.vestida.reset(GDK_WINDOW(g_object_ref(g)));
        GdkCursor* antes = gdk_window_get_cursor(g);
        b.cursor_pagina.reset(antes != nullptr ? GDK_CURSOR(g_object_ref(antes)) : nullptr);
        VentanaGtk* p = &v;
        b.aviso = conectar(g, "notify::cursor", [p](GdkWindow* w, GParamSpec*) {
            auto& r = p->bordes;
            GdkCursor* c = gdk_window_get_cursor(w);
            if (c == r.puesto) return;
            r.cursor_pagina.reset(c != nullptr ? GDK_CURSOR(g_object_ref(c)) : nullptr);
            gdk_window_set_cursor(w, r.puesto);
        });
    }
    if (b.puesto == cursor.get()) return;
    b.puesto = cursor.get();
    gdk_window_set_cursor(g, b.puesto);
}

void al_mover(VentanaGtk& v) {
    if (!con_bordes(v)) {
        quitar_cursor(v);
        return;
    }
    const std::unique_ptr<GdkEvent, LiberarEvento> e(gtk_get_current_event());
    if (e == nullptr) return;
    if (gdk_event_get_event_type(e.get()) == GDK_LEAVE_NOTIFY) {
        if (gdk_event_get_window(e.get()) == v.bordes.vestida.get()) quitar_cursor(v);
        return;
    }
    if (gdk_event_get_event_type(e.get()) != GDK_MOTION_NOTIFY) return;
    // A drag the page started keeps the page's cursor up to the edge.
    GdkModifierType estado{};
    constexpr int kBotones = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK |
                             GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
    const bool arrastrando =
        gdk_event_get_state(e.get(), &estado) != FALSE && (estado & kBotones) != 0;
    if (!arrastrando) v.agarre.propio = false;
    // The gesture may have let the press go as it moved, and no release is heard then.
    if (v.bordes.espera_arrastre != 0) {
        if ((estado & GDK_BUTTON1_MASK) != 0) return empezar_redimension(v, e.get());
        dejar_de_esperar(v);
    }
    const auto punto = punto_en_ventana(v, e.get());
    GtkWidget* w = GTK_WIDGET(v.ventana);
    const auto lado = punto && !arrastrando
                          ? lado_en(punto->first, punto->second, gtk_widget_get_allocated_width(w),
                                    gtk_widget_get_allocated_height(w))
                          : std::nullopt;
    if (lado) {
        poner_cursor(v, gdk_event_get_window(e.get()), *lado);
    } else {
        quitar_cursor(v);
    }
}

// Whether a press is the next of the same click as the one before it, by GDK's own measure: it
// then adds a press of two or three for it, which only the web view hears.
bool misma_pulsacion(GtkWidget* w, const VentanaGtk::Bordes::Pulsacion& antes, guint32 momento,
                     double x, double y) {
    if (!antes.hubo) return false;
    gint tiempo = 0;
    gint distancia = 0;
    g_object_get(gtk_widget_get_settings(w), "gtk-double-click-time", &tiempo,
                 "gtk-double-click-distance", &distancia, nullptr);
    return momento - antes.momento <= static_cast<guint32>(std::max(tiempo, 0)) &&
           std::abs(x - antes.x) <= distancia && std::abs(y - antes.y) <= distancia;
}

// The page's press right after an edge's begins a click of its own. GDK counts its presses across
// both owners and puts its press of two or three for this one right behind it in its queue, where
// the web view looks for it to count the press on from the edges' presses it never heard.
void empezar_cuenta(const GdkEvent* e) {
    GdkDisplay* pantalla = gdk_window_get_display(gdk_event_get_window(e));
    const std::unique_ptr<GdkEvent, LiberarEvento> siguiente(gdk_display_peek_event(pantalla));
    if (siguiente == nullptr) return;
    const GdkEventType tipo = gdk_event_get_event_type(siguiente.get());
    if ((tipo != GDK_2BUTTON_PRESS && tipo != GDK_3BUTTON_PRESS) ||
        gdk_event_get_time(siguiente.get()) != gdk_event_get_time(e))
        return;
    const std::unique_ptr<GdkEvent, LiberarEvento> quitado(gdk_display_get_event(pantalla));
}

// A left press on an edge is the window manager's to carry out as a resize, and never reaches the
// page; any other is let through. A click is one owner's from its first press to its last: a
// double click the page began stays the page's where its second press lands on an edge, and one
// begun on an edge stays the edge's where its next press lands on an edge or where the one before
// it landed. A press off the edges a few pixels from an edge's click is the page's own, and the
// first of its own click: GDK's measure of a double click reaches further in than the edges do.
void al_pulsar(VentanaGtk& v, GtkGesture* gesto, double x, double y) {
    GtkWidget* w = GTK_WIDGET(v.ventana);
    auto& antes = v.bordes.ultima;
    const GdkEvent* e = gtk_gesture_get_last_event(
        gesto, gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesto)));
    double raiz_x = 0;
    double raiz_y = 0;
    const bool con_raiz = e != nullptr && gdk_event_get_root_coords(e, &raiz_x, &raiz_y) != FALSE;
    const guint32 momento = e != nullptr ? gdk_event_get_time(e) : GDK_CURRENT_TIME;
    auto lado = con_bordes(v) ? lado_en(x, y, gtk_widget_get_allocated_width(w),
                                        gtk_widget_get_allocated_height(w))
                              : std::nullopt;
    // A hand's next press of the same click lands within a pixel of the one before.
    constexpr double kMismoSitio = 1;
    if (con_raiz && misma_pulsacion(w, antes, momento, raiz_x, raiz_y) &&
        (!antes.lado || lado ||
         (std::abs(raiz_x - antes.x) <= kMismoSitio &&
          std::abs(raiz_y - antes.y) <= kMismoSitio))) {
        lado = con_bordes(v) ? antes.lado : std::nullopt;
    }
    const bool tras_borde = antes.hubo && antes.lado.has_value();
    antes = {con_raiz, momento, raiz_x, raiz_y, lado};
    v.bordes.pedida = false;
    v.agarre.propio = false;
    if (!lado) {
        if (tras_borde && e != nullptr) empezar_cuenta(e);
        gtk_gesture_set_state(gesto, GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    gtk_gesture_set_state(gesto, GTK_EVENT_SEQUENCE_CLAIMED);
    // The window manager is asked for the resize once the press moves, or is held long past a
    // click: a window manager asked on a press it sees released already waits for a release of
    // its own, and would take the page's next press for it.
    if (!con_raiz) {
        gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesto));
        return;
    }
    quitar_cursor(v);
    dejar_de_esperar(v);
    constexpr guint kSostenidaMs = 250;
    v.bordes.espera_arrastre = tras(kSostenidaMs, [motor = v.motor, id = v.id] {
        VentanaGtk* r = motor->buscar(id);
        if (r == nullptr || r->destruyendo) return;
        r->bordes.espera_arrastre = 0;
        pedir_redimension(*r, r->bordes.ultima.momento);
    });
}

// The edge's press waits no more: released, moved, or the window going.
void dejar_de_esperar(VentanaGtk& v) {
    if (v.bordes.espera_arrastre != 0) g_source_remove(v.bordes.espera_arrastre);
    v.bordes.espera_arrastre = 0;
}

// Whether the left button is down as the X server has it now, which a release it has made but we
// have not read yet has changed already.
bool boton_abajo(const VentanaGtk& v) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    GdkSeat* asiento =
        g != nullptr ? gdk_display_get_default_seat(gdk_window_get_display(g)) : nullptr;
    GdkDevice* puntero = asiento != nullptr ? gdk_seat_get_pointer(asiento) : nullptr;
    if (puntero == nullptr) return false;
    GdkModifierType estado{};
    gdk_window_get_device_position(g, puntero, nullptr, nullptr, &estado);
    return (estado & GDK_BUTTON1_MASK) != 0;
}

// The window manager carries out the resize of the edge's press from where it began, while the
// button is down: one asked after its release waits for a release of its own, and takes the
// page's next click for it.
void pedir_redimension(VentanaGtk& v, guint32 momento) {
    auto& b = v.bordes;
    if (!b.ultima.lado || !boton_abajo(v)) return;
    b.pedida = true;
    v.agarre.propio = true;
    gtk_window_begin_resize_drag(v.ventana, *b.ultima.lado, GDK_BUTTON_PRIMARY,
                                 static_cast<int>(std::lround(b.ultima.x)),
                                 static_cast<int>(std::lround(b.ultima.y)), momento);
    // The window manager has the pointer now: no release comes for this press.
    gtk_event_controller_reset(GTK_EVENT_CONTROLLER(b.pulsacion.get()));
}

// The edge's press has moved.
void empezar_redimension(VentanaGtk& v, const GdkEvent* e) {
    auto& b = v.bordes;
    double x = 0;
    double y = 0;
    if (gdk_event_get_root_coords(e, &x, &y) == FALSE) return;
    if (std::abs(x - b.ultima.x) < 1 && std::abs(y - b.ultima.y) < 1) return;
    dejar_de_esperar(v);
    pedir_redimension(v, gdk_event_get_time(e));
}

// The button was let go after the window manager was asked for the resize and before it took the
// pointer, as the release reached the window: a window manager that takes the pointer then waits
// for a release of its own, and would take the page's next click for it. It reads what it is sent
// in order: the cancel that EWMH gives for this ends the resize where it is heard,
// and the release, sent to the frame the window manager made for the window, where it is not
// (xfwm4).
void cancelar_redimension(VentanaGtk& v, const GdkEvent* suelta) {
    v.bordes.pedida = false;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return;
    Display* pantalla = GDK_WINDOW_XDISPLAY(g);
    const Window propia = GDK_WINDOW_XID(g);
    const Window raiz = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(g)));
    constexpr long kCancelar = 11;  // _NET_WM_MOVERESIZE_CANCEL
    constexpr long kDeAplicacion = 1;
    XEvent x{};
    x.xclient.type = ClientMessage;
    x.xclient.window = propia;
    x.xclient.message_type =
        gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(g), "_NET_WM_MOVERESIZE");
    x.xclient.format = 32;
    x.xclient.data.l[2] = kCancelar;
    x.xclient.data.l[3] = Button1;
    x.xclient.data.l[4] = kDeAplicacion;
    XSendEvent(pantalla, raiz, False, SubstructureRedirectMask | SubstructureNotifyMask, &x);
    Window raiz_arbol = 0;
    Window marco = 0;
    Window* hijas = nullptr;
    unsigned int n = 0;
    if (XQueryTree(pantalla, propia, &raiz_arbol, &marco, &hijas, &n) != 0 && hijas != nullptr)
        XFree(hijas);
    if (marco != 0 && marco != raiz) {
        double rx = 0;
        double ry = 0;
        gdk_event_get_root_coords(suelta, &rx, &ry);
        const int s = gdk_window_get_scale_factor(g);
        XEvent r{};
        r.xbutton.type = ButtonRelease;
        r.xbutton.window = marco;
        r.xbutton.root = raiz;
        r.xbutton.time = gdk_event_get_time(suelta);
        r.xbutton.x_root = static_cast<int>(std::lround(rx * s));
        r.xbutton.y_root = static_cast<int>(std::lround(ry * s));
        r.xbutton.state = Button1Mask;
        r.xbutton.button = Button1;
        r.xbutton.same_screen = True;
        // With no event mask, to the client that made the frame.
        XSendEvent(pantalla, marco, False, 0, &r);
    }
    XFlush(pantalla);
}

// The rest of a click the edges took, which no gesture hears: the presses GDK adds for a double or
// triple click, the pointer's moves with the button down, and the release when the window manager
// lets it through. Heard on the web view before the page.
gboolean de_los_bordes(VentanaGtk& v, const GdkEvent* e) {
    if (!v.bordes.ultima.lado) return FALSE;
    guint boton = 0;
    GdkModifierType estado{};
    const bool izquierdo = gdk_event_get_button(e, &boton) != FALSE && boton == GDK_BUTTON_PRIMARY;
    switch (gdk_event_get_event_type(e)) {
        case GDK_BUTTON_RELEASE:
            if (izquierdo && v.bordes.pedida) cancelar_redimension(v, e);
            return izquierdo ? TRUE : FALSE;
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            return izquierdo ? TRUE : FALSE;
        case GDK_MOTION_NOTIFY:
            return gdk_event_get_state(e, &estado) != FALSE && (estado & GDK_BUTTON1_MASK) != 0
                       ? TRUE
                       : FALSE;
        default:
            return FALSE;
    }
}

void escuchar_bordes(VentanaGtk& v) {
    VentanaGtk* p = &v;
    GtkWidget* w = GTK_WIDGET(v.ventana);
    v.bordes.pulsacion.reset(gtk_gesture_multi_press_new(w));
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(v.bordes.pulsacion.get()), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(v.bordes.pulsacion.get()),
                                               GTK_PHASE_CAPTURE);
    conectar(v.bordes.pulsacion.get(), "pressed",
             [p](GtkGestureMultiPress* g, gint, gdouble x, gdouble y) {
                 al_pulsar(*p, GTK_GESTURE(g), x, y);
             });
    // A click on an edge that never moved: no resize.
    conectar(v.bordes.pulsacion.get(), "released",
             [p](GtkGestureMultiPress*, gint, gdouble, gdouble) { dejar_de_esperar(*p); });
    v.bordes.movimiento.reset(gtk_event_controller_motion_new(w));
    gtk_event_controller_set_propagation_phase(v.bordes.movimiento.get(), GTK_PHASE_CAPTURE);
    conectar(v.bordes.movimiento.get(), "motion",
             [p](GtkEventControllerMotion*, gdouble, gdouble) { al_mover(*p); });
    conectar(v.bordes.movimiento.get(), "leave", [p](GtkEventControllerMotion*) { al_mover(*p); });
}

void soltar_bordes(VentanaGtk& v) {
    quitar_cursor(v);
    dejar_de_esperar(v);
    // A controller must go before its widget.
    v.bordes.pulsacion.reset();
    v.bordes.movimiento.reset();
}

// The XInput extension's major opcode, which its events carry; -1 without it.
int codigo_xinput(GdkWindow* g) {
    static const int codigo_extension = [g] {
        int codigo = -1;
        int evento = 0;
        int error = 0;
        if (XQueryExtension(GDK_WINDOW_XDISPLAY(g), "XInputExtension", &codigo, &evento, &error) ==
            False)
            return -1;
        return codigo;
    }();
    return codigo_extension;
}

// Whether an event the server made after the request `serie` belongs to a showing of the window
// that has since ended: hidden and shown again quickly, the window hears the focus-out of its
// hiding only once it is shown again, and that loss is not the new showing's.
bool de_otra_muestra(const VentanaGtk& v, unsigned long serie) { return serie < v.series.muestra; }

// The pointer as a focus event found it: where on the screen, and whether a button was down.
struct Puntero {
    double x = 0;
    double y = 0;
    bool pulsado = false;
};

// The buttons a core event's state tells of.
constexpr unsigned int kBotonesX = Button1Mask | Button2Mask | Button3Mask;

// Whether the grab that holds the keyboard is a hot key's: another program's (a media key's
// daemon, the window manager's own binding, a screenshot key) or the program's own shortcut's. X
// activates such a grab for the press of its key alone and ends it at the key's release: the user
// stays where they were, and pressed a key. X's focus events name a key's grab as they name a
// locker's, whose grab the user leaves the window for; a key's begins as its key goes down, and
// the server stamps the grab and the key's press with the same time. A grab whose beginning the
// window did not see (`comienzo` unknown) is a key's while a key is down.
bool de_una_tecla(GdkWindow* g, std::optional<Time> comienzo) {
    GdkDisplay* pantalla = gdk_window_get_display(g);
    const auto pulsacion = ultima_pulsacion(pantalla);
    if (comienzo && pulsacion) return pulsacion->momento == static_cast<guint32>(*comienzo);
    return alguna_tecla_abajo(pantalla);
}

// The window a popup opened from: a menu's is the one its widget is attached to, any other
// popup's the one it is transient for or attached to; none for a window of its own.
GtkWindow* abierto_desde(GtkWidget* w) {
    if (GTK_IS_MENU(w)) {
        GtkWidget* adjunto = gtk_menu_get_attach_widget(GTK_MENU(w));
        if (adjunto != nullptr) w = adjunto;
    }
    GtkWidget* arriba = gtk_widget_get_toplevel(w);
    return GTK_IS_WINDOW(arriba) ? GTK_WINDOW(arriba) : nullptr;
}

// Whether a grab of this program's, which GDK holds the keyboard by, is a popup's of this very
// window (a context menu, the list of a `<select>`): GTK's and WebKit's popups grab through GDK
// and GTK, from the window they opened from or from the menu above them.
bool de_un_popup_propio(const VentanaGtk& v, GdkSeat* asiento) {
    GtkWindowGroup* grupo = gtk_window_get_group(v.ventana);
    for (GtkWidget* agarre :
         {gtk_window_group_get_current_grab(grupo),
          gtk_window_group_get_current_device_grab(grupo, gdk_seat_get_pointer(asiento)),
          gtk_window_group_get_current_device_grab(grupo, gdk_seat_get_keyboard(asiento))}) {
        if (agarre == nullptr || agarre == GTK_WIDGET(v.ventana)) continue;
        // Each step goes up a submenu or a popup's window; a few are as deep as menus go.
        GtkWidget* w = agarre;
        for (int paso = 0; paso < 8 && w != nullptr; ++paso) {
            GtkWindow* arriba = abierto_desde(w);
            if (arriba == nullptr) break;
            if (arriba == v.ventana) return true;
            GtkWindow* sobre = gtk_window_get_transient_for(arriba);
            w = sobre != nullptr ? GTK_WIDGET(sobre) : gtk_window_get_attached_to(arriba);
        }
    }
    return false;
}

// A grab takes the window's focus, as GDK reads it, unless it is one of these, which leave the
// user on the window: a hot key's, ours or another program's, while its key is down; the window
// manager's move or resize of this window, by its own binding (Alt with a drag, a press on its
// frame) or at our request; and a popup of this window's own, which hides the window only once
// the user leaves it for another one. The window manager's move grabs once the press has moved,
// which a first step may carry far off the window: it took the pointer as the button went down over
// the window
// (`tomado`), or the press is on its frame.
bool agarre_que_deja(const VentanaGtk& v, const Puntero& p, std::optional<Time> comienzo) {
    if (v.agarre.propio) return false;
    GdkWindow* g = v.foco.escuchada.get();
    if (de_una_tecla(g, comienzo)) return false;
    GdkDisplay* pantalla = gdk_window_get_display(g);
    GdkSeat* asiento = gdk_display_get_default_seat(pantalla);
    GdkDevice* teclado = asiento != nullptr ? gdk_seat_get_keyboard(asiento) : nullptr;
    if (teclado != nullptr && gdk_display_device_is_grabbed(pantalla, teclado) != FALSE)
        return !de_un_popup_propio(v, asiento);
    if (!p.pulsado) return true;
    if (v.agarre.tomado) return false;
    GdkRectangle marco{};
    gdk_window_get_frame_extents(g, &marco);
    const int s = gdk_window_get_scale_factor(g);
    const bool encima = p.x >= marco.x * s && p.y >= marco.y * s &&
                        p.x < (marco.x + marco.width) * s && p.y < (marco.y + marco.height) * s;
    return !encima;
}

// A crossing of the window's edge by the pointer: a grab that takes the pointer as a button goes
// down over the window, from the window or from one of its children, is a window manager's taking
// a press on the window for its own (`tomado`); a crossing with every button up ends it.
void leer_cruce(VentanaGtk& v, bool salida, int modo, int detalle, bool pulsado) {
    auto& a = v.agarre;
    if (!pulsado) {
        a.tomado = false;
        return;
    }
    if (salida && modo == NotifyGrab && (detalle == NotifyAncestor || detalle == NotifyVirtual))
        a.tomado = true;
}

// Where the pointer is now, for a core event, which does not carry it.
Puntero puntero_ahora(Display* pantalla, Window ventana) {
    Window raiz = 0;
    Window hija = 0;
    int x = 0;
    int y = 0;
    int vx = 0;
    int vy = 0;
    unsigned int mascara = 0;
    if (XQueryPointer(pantalla, ventana, &raiz, &hija, &x, &y, &vx, &vy, &mascara) == False)
        return {};
    return {double(x), double(y), (mascara & kBotonesX) != 0};
}

// The window's focus as X tells it, whoever holds the keyboard and however the keys of a grab are
// held and let go. X moves no focus for a grab: it tells the focused window that a grab took the
// keyboard ("grab") and gave it back ("ungrab"), and a focus that moves meanwhile ("while
// grabbed"). GDK takes the grab for the loss and passes over a change while grabbed, so a window
// focused while the keys of a global shortcut are down, or left during a grab, would never be
// told. Here each of X's focus events of the window is read for where the focus is, and GDK is
// given one plain change only when the window's focus for the user changes: X's focus on it, and
// no grab that leaves it (agarre_que_deja). Core or XInput 2 events alike, as GTK asks for either.
GdkFilterReturn leer_foco(GdkXEvent* crudo, GdkEvent* /*evento*/, gpointer datos) {
    auto* v = static_cast<VentanaGtk*>(datos);
    auto* x = static_cast<XEvent*>(crudo);
    GdkWindow* g = v->foco.escuchada.get();
    if (g == nullptr) return GDK_FILTER_CONTINUE;
    const auto con_botones = [](const XIButtonState& b) {
        bool pulsado = false;
        for (int i = 1; i < b.mask_len * 8; ++i) pulsado = pulsado || XIMaskIsSet(b.mask, i);
        return pulsado;
    };
    const bool de_xinput = x->type == GenericEvent && x->xcookie.extension == codigo_xinput(g) &&
                           x->xcookie.data != nullptr;
    if ((x->type == EnterNotify || x->type == LeaveNotify) &&
        x->xcrossing.window == GDK_WINDOW_XID(g)) {
        leer_cruce(*v, x->type == LeaveNotify, x->xcrossing.mode, x->xcrossing.detail,
                   (x->xcrossing.state & kBotonesX) != 0);
        return GDK_FILTER_CONTINUE;
    }
    if (de_xinput && (x->xcookie.evtype == XI_Enter || x->xcookie.evtype == XI_Leave)) {
        auto* cruce = static_cast<XIEnterEvent*>(x->xcookie.data);
        if (cruce->event == GDK_WINDOW_XID(g))
            leer_cruce(*v, cruce->evtype == XI_Leave, cruce->mode, cruce->detail,
                       con_botones(cruce->buttons));
        return GDK_FILTER_CONTINUE;
    }
    bool entrada = false;
    Window ventana = 0;
    int* modo = nullptr;
    int* detalle = nullptr;
    std::optional<Puntero> puntero;
    std::optional<Time> comienzo;  // core events carry no time
    if (x->type == FocusIn || x->type == FocusOut) {
        entrada = x->type == FocusIn;
        ventana = x->xfocus.window;
        modo = &x->xfocus.mode;
        detalle = &x->xfocus.detail;
    } else if (de_xinput && (x->xcookie.evtype == XI_FocusIn || x->xcookie.evtype == XI_FocusOut)) {
        auto* foco = static_cast<XIFocusOutEvent*>(x->xcookie.data);
        entrada = x->xcookie.evtype == XI_FocusIn;
        ventana = foco->event;
        modo = &foco->mode;
        detalle = &foco->detail;
        puntero = Puntero{foco->root_x, foco->root_y, con_botones(foco->buttons)};
        comienzo = foco->time;
    } else {
        return GDK_FILTER_CONTINUE;
    }
    // GDK's own child that takes the focus for the window says nothing the window does not, and
    // changes among the window's children, or of a focus that follows the pointer, are none of the
    // window's: GDK reads those as it always has.
    if (ventana != GDK_WINDOW_XID(g)) return GDK_FILTER_CONTINUE;
    if (*detalle != NotifyAncestor && *detalle != NotifyVirtual && *detalle != NotifyNonlinear &&
        *detalle != NotifyNonlinearVirtual)
        return GDK_FILTER_CONTINUE;
    auto& f = v->foco;
    auto& a = v->agarre;
    const auto aqui = [&] { return puntero ? *puntero : puntero_ahora(x->xany.display, ventana); };
    const bool de_antes = !entrada && de_otra_muestra(*v, x->xany.serial);
    if (!de_antes) {
        switch (*modo) {
            case NotifyNormal:
                // The focus moves: a grab the window saw begin is over for it.
                f.tiene = entrada;
                f.fuera = false;
                break;
            case NotifyWhileGrabbed:
                // The focus moves while a grab holds the keyboard, one that began before the focus
                // came here: a locker's leaves a window shown or focused under it as the user
                // left every other, until the unlock gives the keyboard back.
                f.tiene = entrada;
                f.fuera = entrada && agarre_que_deja(*v, aqui(), std::nullopt);
                break;
            case NotifyGrab:
            case XINotifyPassiveGrab:
                // The keyboard is taken from the focused window: the focus is still here.
                if (!entrada) {
                    f.tiene = true;
                    f.fuera = agarre_que_deja(*v, aqui(), comienzo);
                }
                break;
            case NotifyUngrab:
            case XINotifyPassiveUngrab:
                // Given back to the focused window.
                if (entrada) {
                    f.tiene = true;
                    f.fuera = false;
                    a.propio = false;
                    a.tomado = false;
                }
                break;
            default:
                break;
        }
    }
    const bool enfocada = f.tiene && !f.fuera;
    if (enfocada == f.dicho) return GDK_FILTER_REMOVE;
    f.dicho = enfocada;
    *modo = NotifyNormal;
    *detalle = NotifyNonlinear;
    return GDK_FILTER_CONTINUE;
}

void leer_foco_de(VentanaGtk& v) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g) || v.foco.escuchada.get() == g) return;
    dejar_de_leer_foco(v);
    v.foco.escuchada.reset(GDK_WINDOW(g_object_ref(g)));
    oir_teclado(gdk_window_get_display(g));
    gdk_window_add_filter(g, &a_salvo<&leer_foco>, &v);
}

void dejar_de_leer_foco(VentanaGtk& v) {
    auto& f = v.foco;
    if (f.escuchada != nullptr)
        gdk_window_remove_filter(f.escuchada.get(), &a_salvo<&leer_foco>, &v);
    f.escuchada.reset();
    f.tiene = false;
    f.fuera = false;
    f.dicho = false;
    v.agarre.tomado = false;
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

// GDK hears of the window's focus only as leer_foco tells it.
gboolean al_enfocar(VentanaGtk& v, const GdkEventFocus* evento) {
    const bool dentro = evento->in != 0;
    if (dentro) gtk_window_set_urgency_hint(v.ventana, FALSE);
    avisar(v, ev::Foco{dentro});
    return FALSE;
}

// Where the server's numbering of this connection's requests stands as the window is shown:
// GTK has just asked for the map.
void al_mostrar(VentanaGtk& v) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return;
    v.series.muestra = NextRequest(GDK_WINDOW_XDISPLAY(g)) - 1;
}

void al_cambiar_escala(VentanaGtk& v) {
    auto t = consultar_ventana(v, armazon::Consulta::TamanoInterior);
    avisar(v,
           ev::EscalaCambiada{static_cast<double>(escala(v)),
                              t ? std::get<armazon::TamanoFisico>(*t) : armazon::TamanoFisico{}});
}

void al_realizar(VentanaGtk& v, GtkWidget* w) {
    leer_foco_de(v);
    if (v.minimizable && v.maximizable) return;
    // Only the window manager can take these buttons away (Motif hints on X11).
    int funciones = GDK_FUNC_ALL;
    if (!v.minimizable) funciones |= GDK_FUNC_MINIMIZE;
    if (!v.maximizable) funciones |= GDK_FUNC_MAXIMIZE;
    gdk_window_set_functions(gtk_widget_get_window(w), static_cast<GdkWMFunction>(funciones));
}

}  // namespace

void ajustar_bordes(VentanaGtk& v) {
    if (!con_bordes(v)) quitar_cursor(v);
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
    conectar(v.ventana, "map", [p](GtkWidget*) { al_mostrar(*p); });
    // The window may be unrealized after its record is gone, which stopped reading it.
    conectar(v.ventana, "unrealize", [motor = v.motor, id = v.id](GtkWidget*) {
        if (VentanaGtk* r = motor->buscar(id)) dejar_de_leer_foco(*r);
    });
    if (gtk_widget_get_realized(GTK_WIDGET(v.ventana)) != FALSE) leer_foco_de(v);
    escuchar_bordes(v);
    v.senales.conectar(v.web, "event",
                       [p](GtkWidget*, GdkEvent* e) -> gboolean { return de_los_bordes(*p, e); });
    // The web view outlives the window's record by a little: its handlers go with the record.
    v.senales.conectar(v.web, "button-press-event", [p](GtkWidget*, GdkEventButton* e) -> gboolean {
        p->boton = e->button;
        p->momento = e->time;
        return FALSE;
    });
}

}  // namespace tirk::gtk

// What the program asks about a window, and the monitors it may ask about.

#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

using armazon::Res;

// GDK reports monitor rectangles in application pixels, so position and size are multiplied by the
// monitor's integer scale to give physical ones: 1920 x 1080 at scale 2 becomes 3840 x 2160. m
// must not be null; consultar_ventana checks that before it calls.
armazon::Monitor monitor_de(GdkMonitor* m) {
    const int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle g{};
    GdkRectangle t{};
    gdk_monitor_get_geometry(m, &g);
    // The work area is the geometry less what panels and docks reserve, in the same units, so it
    // takes the same factor.
    gdk_monitor_get_workarea(m, &t);
    armazon::Monitor r;
    // GDK may know no model, and a std::string cannot be assigned from null; the name then keeps
    // its default.
    if (const char* modelo = gdk_monitor_get_model(m)) r.nombre = modelo;
    r.posicion = {g.x * s, g.y * s};
    r.tamano = {static_cast<std::uint32_t>(g.width * s), static_cast<std::uint32_t>(g.height * s)};
    r.posicion_trabajo = {t.x * s, t.y * s};
    r.tamano_trabajo = {static_cast<std::uint32_t>(t.width * s),
                        static_cast<std::uint32_t>(t.height * s)};
    r.escala = s;
    return r;
}

// Answers from the live GTK state on each call. The variant's type depends on the query, so a
// caller must expect the type that belongs to the one it asked.
Res<armazon::ValorConsulta> consultar_ventana(VentanaGtk& v, armazon::Consulta consulta) {
    using armazon::Consulta;
    GtkWindow* w = v.ventana;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    const int s = escala(v);
    switch (consulta) {
        case Consulta::Visible:
            return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
        case Consulta::Minimizada:
            return en_estado(v, GDK_WINDOW_STATE_ICONIFIED);
        case Consulta::Maximizada:
            return en_estado(v, GDK_WINDOW_STATE_MAXIMIZED);
        case Consulta::PantallaCompleta:
            return en_estado(v, GDK_WINDOW_STATE_FULLSCREEN);
        case Consulta::Enfocada:
            return gtk_window_is_active(w) != FALSE;
        case Consulta::Decorada:
            return gtk_window_get_decorated(w) != FALSE;
        case Consulta::Redimensionable:
            return gtk_window_get_resizable(w) != FALSE;
        case Consulta::PosicionExterior: {
            // The GdkWindow exists only once the widget is realized. With it, the frame extents
            // include the window manager's decoration; before that, GTK's own idea of the position
            // is the best answer.
            if (g != nullptr) {
                GdkRectangle marco{};
                gdk_window_get_frame_extents(g, &marco);
                return armazon::PosicionFisica{marco.x * s, marco.y * s};
            }
            int x = 0;
            int y = 0;
            gtk_window_get_position(w, &x, &y);
            return armazon::PosicionFisica{x * s, y * s};
        }
        case Consulta::TamanoExterior: {
            // An unrealized window has no frame to measure, so the outer size falls through to the
            // inner one.
            if (g != nullptr) {
                GdkRectangle marco{};
                gdk_window_get_frame_extents(g, &marco);
                return armazon::TamanoFisico{static_cast<std::uint32_t>(marco.width * s),
                                             static_cast<std::uint32_t>(marco.height * s)};
            }
            [[fallthrough]];
        }
        case Consulta::TamanoInterior: {
            int ancho = 0;
            int alto = 0;
            gtk_window_get_size(w, &ancho, &alto);
            return armazon::TamanoFisico{static_cast<std::uint32_t>(ancho * s),
                                         static_cast<std::uint32_t>(alto * s)};
        }
        case Consulta::Escala:
            return static_cast<double>(s);
        case Consulta::MonitorActual: {
            GdkDisplay* pantalla = gtk_widget_get_display(GTK_WIDGET(w));
            // The primary monitor may be null too, as some displays name none; the first of the
            // list then stands in. With no monitor at all the answer is an empty optional, which
            // is a success and not an error.
            GdkMonitor* m = g != nullptr ? gdk_display_get_monitor_at_window(pantalla, g)
                                         : gdk_display_get_primary_monitor(pantalla);
            if (m == nullptr && gdk_display_get_n_monitors(pantalla) > 0) {
                m = gdk_display_get_monitor(pantalla, 0);
            }
            if (m == nullptr) return std::optional<armazon::Monitor>();
            return std::optional<armazon::Monitor>(monitor_de(m));
        }
        case Consulta::Direccion:
            return uri_actual(v.web);
        case Consulta::Titulo: {
            const char* t = gtk_window_get_title(w);
            // A window without a title gives null, which std::string must not be built from.
            return std::string(t != nullptr ? t : "");
        }
    }
    // Reached only by a value outside the cases above, as each of them returns.
    return std::unexpected(std::string("unknown query"));
}

}  // namespace tirk::gtk

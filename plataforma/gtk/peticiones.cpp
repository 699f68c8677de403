// What the program asks of a window.

#include <gdk/gdkx.h>

#include "comun/sobrecarga.hpp"
#include "plataforma/gtk/extension/vista.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

using armazon::Hecho;

namespace ev = armazon::evento_ventana;
namespace pet = armazon::peticion;

GdkRGBA rgba(armazon::ColorRgba c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// The launcher-entry signal that docks (Plank, Dash to Dock, KDE's task manager) listen for on the
// session bus, whoever sends it: the count on the program's launcher, hidden at zero.
Hecho anunciar_cuenta(MotorGtk& motor, std::int64_t cuenta) {
    const auto& identificador = motor.identificador();
    if (identificador.empty()) return {};
    auto bus = motor.bus_sesion();
    if (!bus) return std::unexpected(bus.error());
    const std::string aplicacion = "application://" + identificador + ".desktop";
    const std::string ruta =
        "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(aplicacion.c_str()));
    GVariantBuilder propiedades;
    g_variant_builder_init(&propiedades, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&propiedades, "{sv}", "count", g_variant_new_int64(cuenta));
    g_variant_builder_add(&propiedades, "{sv}", "count-visible", g_variant_new_boolean(cuenta > 0));
    ErrorG error;
    if (g_dbus_connection_emit_signal(
            *bus, nullptr, ruta.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", aplicacion.c_str(), &propiedades), salida(error)) == FALSE) {
        return std::unexpected(error ? std::string(error->message)
                                     : std::string("the launcher count was not sent"));
    }
    return {};
}

int logico(double fisico, int escala) {
    return static_cast<int>(std::lround(fisico / std::max(escala, 1)));
}

// Minimize, maximize and full screen are asked of the window manager, which acts later. Until its
// window-state event arrives, the window is taken to be as asked, so that whoever acts and then
// looks sees the result of the action. A window manager that does not answer at all (none, or one
// that ignores the request) stops being waited for after this.
constexpr std::uint64_t kEsperaGestorMs = 2000;

void esperar_estado(VentanaGtk& v, GdkWindowState bit, bool activo) {
    auto& p = v.estado_pedido;
    if (((v.estado & bit) != 0) == activo) {
        // Already so: no event will come to end the wait.
        p.mascara = GdkWindowState(p.mascara & ~bit);
        return;
    }
    p.mascara = GdkWindowState(p.mascara | bit);
    p.valor = GdkWindowState(activo ? (p.valor | bit) : (p.valor & ~bit));
    p.momento_ms = ahora_ms();
}

void redimensionar(VentanaGtk& v, int ancho, int alto) {
    // A fixed window follows its content's request (see where it is built).
    if (gtk_window_get_resizable(v.ventana) == FALSE) {
        gtk_widget_set_size_request(GTK_WIDGET(v.web), ancho, alto);
    }
    gtk_window_resize(v.ventana, ancho, alto);
}

// GTK asks the window manager for a place only when it differs from the last place GTK itself
// asked for, and a move by the user does not change that: a window the user moved, asked back to
// where the program last put it, would stay where the user left it. The window is moved on the
// server as well, which a hidden window takes at once and a shown one through the window manager,
// as GTK's own request would be.
void mover(VentanaGtk& v, int x, int y) {
    gtk_window_move(v.ventana, x, y);
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana))) gdk_window_move(g, x, y);
}

void presentar(VentanaGtk& v) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (v.id_arranque && g != nullptr) {
        // The second launch's token carries the user's action that may raise the window.
        gtk_window_set_startup_id(v.ventana, v.id_arranque->c_str());
        v.id_arranque.reset();
    }
    guint32 momento = GDK_CURRENT_TIME;
    if (g != nullptr && GDK_IS_X11_WINDOW(g)) momento = gdk_x11_get_server_time(g);
    gtk_window_present_with_time(v.ventana, momento);
    gtk_widget_grab_focus(GTK_WIDGET(v.web));
}

Hecho menu_emergente(VentanaGtk& v, const pet::MenuEmergente& p) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.web));
    if (g == nullptr) return std::unexpected(std::string("the window is not shown"));
    GtkWidget* menu = construir_menu_gtk(*v.motor, p.menu, false, v.web, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v.web), nullptr);
    conectar(menu, "deactivate", [](GtkMenuShell* m) {
        // Destroyed after the activation that closed it has been handled.
        en_reposo([m] { gtk_widget_destroy(GTK_WIDGET(m)); }, G_PRIORITY_DEFAULT_IDLE);
    });
    const GdkRectangle r{static_cast<int>(std::lround(p.posicion.x)),
                         static_cast<int>(std::lround(p.posicion.y)), 1, 1};
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_rect(GTK_MENU(menu), g, &r, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
    return {};
}

Hecho empezar_arrastre(VentanaGtk& v) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    if (g == nullptr) return std::unexpected(std::string("the window is not shown"));
    GdkSeat* asiento = gdk_display_get_default_seat(gdk_window_get_display(g));
    GdkDevice* puntero = asiento != nullptr ? gdk_seat_get_pointer(asiento) : nullptr;
    if (puntero == nullptr) return std::unexpected(std::string("no pointer"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(puntero, nullptr, &x, &y);
    v.agarre.propio = true;
    gtk_window_begin_move_drag(v.ventana, static_cast<int>(v.boton), x, y, v.momento);
    return {};
}

}  // namespace

bool en_estado(const VentanaGtk& v, GdkWindowState bit) {
    const auto& p = v.estado_pedido;
    if ((p.mascara & bit) != 0 && ahora_ms() - p.momento_ms < kEsperaGestorMs) {
        return (p.valor & bit) != 0;
    }
    return (v.estado & bit) != 0;
}

void fijar_minimo(VentanaGtk& v, const std::optional<armazon::TamanoLogico>& minimo) {
    v.minimo = minimo;
    if (!minimo) {
        gtk_window_set_geometry_hints(v.ventana, nullptr, nullptr, GdkWindowHints(0));
        return;
    }
    GdkGeometry g{};
    g.min_width = static_cast<int>(std::lround(minimo->ancho));
    g.min_height = static_cast<int>(std::lround(minimo->alto));
    gtk_window_set_geometry_hints(v.ventana, nullptr, &g, GDK_HINT_MIN_SIZE);
}

void fijar_color_ventana(VentanaGtk& v, armazon::ColorRgba c) {
    if (v.estilo == nullptr) {
        v.estilo.reset(gtk_css_provider_new());
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(v.ventana)),
                                       GTK_STYLE_PROVIDER(v.estilo.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const CadenaG css(g_strdup_printf("window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g,
                                      c.b, c.a / 255.0));
    gtk_css_provider_load_from_data(v.estilo.get(), css.get(), -1, nullptr);
}

void fijar_color_web(VentanaGtk& v, armazon::ColorRgba c) {
    const GdkRGBA color = rgba(c);
    webkit_web_view_set_background_color(v.web, &color);
}

Hecho pedir_a_ventana(VentanaGtk& v, const armazon::Peticion& peticion) {
    GtkWindow* w = v.ventana;
    const int s = escala(v);
    return std::visit(
        Sobrecarga{
            [&](const pet::Mostrar&) -> Hecho {
                gtk_widget_show(GTK_WIDGET(w));
                if (v.id_arranque) presentar(v);
                return {};
            },
            [&](const pet::Ocultar&) -> Hecho {
                gtk_widget_hide(GTK_WIDGET(w));
                return {};
            },
            [&](const pet::Minimizar&) -> Hecho {
                esperar_estado(v, GDK_WINDOW_STATE_ICONIFIED, true);
                gtk_window_iconify(w);
                return {};
            },
            [&](const pet::Desminimizar&) -> Hecho {
                esperar_estado(v, GDK_WINDOW_STATE_ICONIFIED, false);
                gtk_window_deiconify(w);
                return {};
            },
            [&](const pet::Maximizar&) -> Hecho {
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, true);
                gtk_window_maximize(w);
                return {};
            },
            [&](const pet::Desmaximizar&) -> Hecho {
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, false);
                gtk_window_unmaximize(w);
                return {};
            },
            [&](const pet::Enfocar&) -> Hecho {
                if (gtk_widget_get_visible(GTK_WIDGET(w)) &&
                    !en_estado(v, GDK_WINDOW_STATE_ICONIFIED)) {
                    presentar(v);
                }
                return {};
            },
            [&](const pet::Cerrar&) -> Hecho {
                avisar(v, ev::CierrePedido{});
                return {};
            },
            [&](const pet::Destruir&) -> Hecho {
                gtk_widget_destroy(GTK_WIDGET(w));  // `v` is gone after this
                return {};
            },
            [&](const pet::PantallaCompleta& p) -> Hecho {
                esperar_estado(v, GDK_WINDOW_STATE_FULLSCREEN, p.activa);
                if (p.activa) {
                    gtk_window_fullscreen(w);
                } else {
                    gtk_window_unfullscreen(w);
                }
                return {};
            },
            [&](const pet::SiempreEncima& p) -> Hecho {
                gtk_window_set_keep_above(w, p.activo ? TRUE : FALSE);
                return {};
            },
            [&](const pet::SaltarBarraTareas& p) -> Hecho {
                gtk_window_set_skip_taskbar_hint(w, p.activo ? TRUE : FALSE);
                gtk_window_set_skip_pager_hint(w, p.activo ? TRUE : FALSE);
                return {};
            },
            [&](const pet::Titulo& p) -> Hecho {
                gtk_window_set_title(w, p.texto.c_str());
                return {};
            },
            [&](const pet::Posicion& p) -> Hecho {
                mover(v, logico(p.posicion.x, s), logico(p.posicion.y, s));
                return {};
            },
            [&](const pet::FijarPosicionLogica& p) -> Hecho {
                mover(v, static_cast<int>(std::lround(p.posicion.x)),
                      static_cast<int>(std::lround(p.posicion.y)));
                return {};
            },
            [&](const pet::TamanoInterior& p) -> Hecho {
                redimensionar(v, std::max(1, static_cast<int>(std::lround(p.tamano.ancho))),
                              std::max(1, static_cast<int>(std::lround(p.tamano.alto))));
                return {};
            },
            [&](const pet::TamanoInteriorFisico& p) -> Hecho {
                redimensionar(v, std::max(1, logico(p.tamano.ancho, s)),
                              std::max(1, logico(p.tamano.alto, s)));
                return {};
            },
            [&](const pet::TamanoMinimo& p) -> Hecho {
                fijar_minimo(v, p.tamano);
                return {};
            },
            [&](const pet::Atencion&) -> Hecho {
                // Nothing to ask for when the user is already looking at it.
                const bool activa =
                    gtk_window_is_active(w) != FALSE && !en_estado(v, GDK_WINDOW_STATE_ICONIFIED);
                if (!activa) gtk_window_set_urgency_hint(w, TRUE);
                return {};
            },
            [&](const pet::Decoraciones& p) -> Hecho {
                gtk_window_set_decorated(w, p.activas ? TRUE : FALSE);
                ajustar_bordes(v);
                return {};
            },
            [&](const pet::FijarTema& p) -> Hecho {
                // GTK 3 has one preference per screen: it reaches every window and its page
                // (prefers-color-scheme), which is what the program asks of its windows.
                GtkSettings* a = gtk_settings_get_default();
                if (p.tema) {
                    const gboolean oscuro = *p.tema == armazon::Tema::Oscuro ? TRUE : FALSE;
                    gboolean antes = FALSE;
                    g_object_get(a, "gtk-application-prefer-dark-theme", &antes, nullptr);
                    if (antes != oscuro) {
                        g_object_set(a, "gtk-application-prefer-dark-theme", oscuro, nullptr);
                    }
                } else {
                    gtk_settings_reset_property(a, "gtk-application-prefer-dark-theme");
                }
                if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
                    g != nullptr && GDK_IS_X11_WINDOW(g)) {
                    gdk_x11_window_set_theme_variant(
                        g, const_cast<char*>(p.tema == armazon::Tema::Oscuro ? "dark" : nullptr));
                }
                return {};
            },
            [&](const pet::OcultarMenu&) -> Hecho {
                v.menu_oculto = true;
                if (v.barra_menu != nullptr) gtk_widget_hide(v.barra_menu);
                return {};
            },
            [&](const pet::Zoom& p) -> Hecho {
                if (!(p.factor > 0) || !std::isfinite(p.factor)) {
                    return std::unexpected(std::string("invalid zoom factor"));
                }
                webkit_web_view_set_zoom_level(v.web, p.factor);
                return {};
            },
            [&](const pet::Navegar& p) -> Hecho {
                relevar_si_colgado(v);
                cargar_arriba(v, p.direccion);
                return {};
            },
            [&](const pet::Recargar&) -> Hecho {
                relevar_si_colgado(v);
                webkit_web_view_reload(v.web);
                return {};
            },
            [&](const pet::Evaluar& p) -> Hecho {
                // Through the web process extension, which runs it in the page's own world as
                // the view would, but as no gesture of the user's (see extension/vista.hpp).
                webkit_web_view_send_message_to_page(
                    v.web,
                    webkit_user_message_new(vista::kGuion,
                                            g_variant_new(vista::kFormaGuion, p.script.c_str())),
                    nullptr, nullptr, nullptr);
                return {};
            },
            [&](const pet::IconoSuperpuesto& p) -> Hecho {
                // Linux task bars have no overlay icon; docks draw the count instead.
                return anunciar_cuenta(*v.motor, p.cuenta);
            },
            [&](const pet::QuitarEfectos&) -> Hecho {
                // No backdrop effect is ever applied here.
                return {};
            },
            [&](const pet::FondoDifuminado&) -> Hecho {
                // GTK 3 has no way to ask the compositor to blur what lies behind a window.
                return std::unexpected(std::string("no blurred backdrop on this desktop"));
            },
            [&](const pet::ColorFondo& p) -> Hecho {
                fijar_color_ventana(v, p.color);
                return {};
            },
            [&](const pet::ColorFondoWebview& p) -> Hecho {
                fijar_color_web(v, p.color);
                return {};
            },
            [&](const pet::MenuEmergente& p) -> Hecho { return menu_emergente(v, p); },
            [&](const pet::EmpezarArrastre&) -> Hecho { return empezar_arrastre(v); },
            [&](const pet::AlternarMaximizado&) -> Hecho {
                const bool maximizar = !en_estado(v, GDK_WINDOW_STATE_MAXIMIZED);
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, maximizar);
                if (maximizar) {
                    gtk_window_maximize(w);
                } else {
                    gtk_window_unmaximize(w);
                }
                return {};
            },
        },
        peticion);
}

}  // namespace tirk::gtk

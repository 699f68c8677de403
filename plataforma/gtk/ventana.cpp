// Building a window: its web view with the page bridge, the GTK window around it, and its menu
// bar.

#include <jsc/jsc.h>

#include "comun/hilos.hpp"
#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/gtk/glib.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

using armazon::Res;

// WebKit's script engine puts its fault handlers in front of ours, without a signal stack, when
// it first starts in this process: on the first message from a page, or here. It is started here,
// with the first web view, so that its handlers are in place now and can be given the thread's
// signal stack while ours stays behind them, to hear every fault they do not own.
void arrancar_motor_de_scripts() {
    static const bool hecho = [] {
        const ObjetoG<JSCContext> contexto(jsc_context_new());
        senales_de_fallo_en_pila_propia();
        return true;
    }();
    (void)hecho;
}

}  // namespace

Res<std::unique_ptr<VentanaGtk>> construir_ventana(MotorGtk& motor, armazon::IdVentana id,
                                                   const armazon::DescripcionVentana& d) {
    auto v = std::make_unique<VentanaGtk>();
    v->motor = &motor;
    v->id = id;
    v->etiqueta = d.etiqueta;
    v->minimizable = d.minimizable;
    v->maximizable = d.maximizable;

    v->contenido.reset(webkit_user_content_manager_new());
    // What tells the web process that this view's top documents get a bridge: its pages, and no
    // window one of them opens, have this channel. Nothing listens on it.
    webkit_user_content_manager_register_script_message_handler(v->contenido.get(),
                                                                marcas::kCanalPuente);
    if (d.script_inicio) agregar_script(v->contenido.get(), *d.script_inicio, nullptr);

    v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", motor.contexto_web(),
                                          "user-content-manager", v->contenido.get(), nullptr));
    // No back-forward cache: a document brought back from it would come back without the
    // listeners the program dropped when it left, and with a number older than the page's
    // current one, which the bridge no longer lets call. Going back loads the page anew instead.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(v->web), FALSE);
    arrancar_motor_de_scripts();
    conectar_puente(*v);

    // The window.
    v->ventana = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(v->ventana, d.titulo.c_str());
    gtk_window_set_role(v->ventana, d.etiqueta.c_str());
    motor.poner_iconos(v->ventana);
    if (d.transparente) {
        GdkScreen* pantalla = gtk_widget_get_screen(GTK_WIDGET(v->ventana));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(pantalla)) {
            gtk_widget_set_visual(GTK_WIDGET(v->ventana), visual);
            gtk_widget_set_app_paintable(GTK_WIDGET(v->ventana), TRUE);
        }
        fijar_color_web(*v, armazon::ColorRgba{0, 0, 0, 0});
    }
    const auto tamano = d.tamano_interior.value_or(armazon::TamanoLogico{800, 600});
    gtk_window_set_default_size(v->ventana, static_cast<int>(std::lround(tamano.ancho)),
                                static_cast<int>(std::lround(tamano.alto)));
    if (d.tamano_minimo) fijar_minimo(*v, d.tamano_minimo);
    if (d.posicion) {
        gtk_window_move(v->ventana, static_cast<int>(std::lround(d.posicion->x)),
                        static_cast<int>(std::lround(d.posicion->y)));
    }
    gtk_window_set_decorated(v->ventana, d.decoraciones ? TRUE : FALSE);
    gtk_window_set_resizable(v->ventana, d.redimensionable ? TRUE : FALSE);
    // A fixed window takes its size from its content, and a web view asks for none: GTK then
    // falls back to a 200-pixel floor that would stretch small windows (the call window).
    if (!d.redimensionable) {
        gtk_widget_set_size_request(GTK_WIDGET(v->web), static_cast<int>(std::lround(tamano.ancho)),
                                    static_cast<int>(std::lround(tamano.alto)));
    }
    gtk_window_set_deletable(v->ventana, d.cerrable ? TRUE : FALSE);
    gtk_window_set_keep_above(v->ventana, d.siempre_encima ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(v->ventana, d.saltar_barra_tareas ? TRUE : FALSE);
    gtk_window_set_skip_pager_hint(v->ventana, d.saltar_barra_tareas ? TRUE : FALSE);
    if (!d.enfocada) gtk_window_set_focus_on_map(v->ventana, FALSE);
    if (d.color_fondo) fijar_color_ventana(*v, *d.color_fondo);
    if (d.color_fondo_webview) fijar_color_web(*v, *d.color_fondo_webview);
    if (!d.arrastrar_soltar_nativo) gtk_drag_dest_unset(GTK_WIDGET(v->web));

    v->caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(v->caja), GTK_WIDGET(v->web), TRUE, TRUE, 0);
    deshacer_con_teclas(v->caja, v->web);
    gtk_container_add(GTK_CONTAINER(v->ventana), v->caja);
    v->menu_app = d.menu_app;
    poner_barra_menu(*v);

    conectar_eventos(*v);
    conectar_gestos(*v);
    conectar_navegacion(*v);
    vigilar_proceso(*v);

    gtk_widget_show_all(v->caja);
    if (v->menu_oculto && v->barra_menu != nullptr) gtk_widget_hide(v->barra_menu);
    if (d.visible) gtk_widget_show(GTK_WIDGET(v->ventana));
    if (d.enfocada) gtk_widget_grab_focus(GTK_WIDGET(v->web));
    v->aceptada = armazon::direccion_de_destino(d.destino);
    cargar_arriba(*v, v->aceptada);
    return v;
}

void poner_barra_menu(VentanaGtk& v) {
    if (v.barra_menu != nullptr) {
        gtk_widget_destroy(v.barra_menu);
        v.barra_menu = nullptr;
    }
    if (v.aceleradores != nullptr) {
        gtk_window_remove_accel_group(v.ventana, v.aceleradores.get());
        v.aceleradores.reset();
    }
    const auto& menu = v.motor->menu_app();
    if (!menu || !v.menu_app) return;
    v.aceleradores.reset(gtk_accel_group_new());
    gtk_window_add_accel_group(v.ventana, v.aceleradores.get());
    v.barra_menu = construir_menu_gtk(*v.motor, *menu, true, v.web, v.aceleradores.get());
    gtk_box_pack_start(GTK_BOX(v.caja), v.barra_menu, FALSE, FALSE, 0);
    gtk_widget_show_all(v.barra_menu);
    if (v.menu_oculto) gtk_widget_hide(v.barra_menu);
}

}  // namespace tirk::gtk

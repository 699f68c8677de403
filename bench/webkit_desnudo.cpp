// A bare WebKitGTK window the size of the main window, showing the local start page from
// disk: the yardstick for the program's start time and memory (bench/arranque.sh).
//
//   webkit_desnudo <path of the start page> <web origin>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    gtk_init(&argc, &argv);

    auto* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(ventana), "Desnudo");
    gtk_window_set_default_size(GTK_WINDOW(ventana), 1280, 800);
    gtk_window_set_decorated(GTK_WINDOW(ventana), FALSE);
    g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The same globals the program gives its start page, so that both pages do the same work.
    const std::string globales = std::string("window.__TIRK_ORIGEN_WEB__ = \"") + argv[2] +
                                 "\"; window.__TIRK_MARCA__ = \"Tirk\"; "
                                 "window.__TIRK_VARIANTE__ = \"prod\"; "
                                 "window.__TIRK_CARGA_ACTIVA__ = true;";
    auto* contenido = webkit_user_content_manager_new();
    auto* script =
        webkit_user_script_new(globales.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenido, script);
    webkit_user_script_unref(script);

    auto* vista = webkit_web_view_new_with_user_content_manager(contenido);
    GdkRGBA fondo{0x0B / 255.0, 0x3D / 255.0, 0x24 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(vista), &fondo);
    auto* ajustes = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(vista));
    webkit_settings_set_allow_file_access_from_file_urls(ajustes, TRUE);
    gtk_container_add(GTK_CONTAINER(ventana), vista);

    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), uri);
    g_free(uri);
    gtk_widget_show_all(ventana);
    gtk_main();
    return 0;
}

// The yardstick of bench/comparar.sh: a GtkWindow with one WebKitWebView and WebKit's default
// settings, as the program's main window has them, sized and coloured like that window. It
// shows the start page's own files from disk through a custom scheme, with the initialization
// values the program gives its start page that make the loading layer active, and maps the
// page's invoke onto a plain script message handler with reply. The handler answers
// "tirk_version" with a fixed copy of the program's answer and every other command with null;
// so the start page sends "tirk_carga_pintada" two animation frames after its script ran, as
// it does in the program, and a page of the web origin can call "tirk_version" as it does there.
//
//   webkit_desnudo <folder of the start page's files> <web origin>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The scheme and host under which the program shows its local pages.
constexpr const char* kEsquema = "armazon";
constexpr const char* kInicio = "armazon://localhost/index.html";

constexpr const char* kVersion =
    R"({"actualizacion_lista":null,"arquitectura":"x86_64","avisos_con_sonido":false,)"
    R"("barra_nativa":null,"build":4200,"canal":"win_directa","capacidades":["selector",)"
    R"("reinicio_discreto","sesion_activa","globos","iframes","sala_ventana",)"
    R"("avisos_con_acciones","acceso_rapido","nube_vinculo","menu_admin","salida_audio",)"
    R"("pantalla"],"plataforma":"windows","version":"0.42.0"})";

constexpr const char* kPuente =
    "window.__ARMAZON__ = Object.freeze({invoke: (comando, args) =>"
    " window.webkit.messageHandlers.desnudo.postMessage("
    "JSON.stringify([comando, args === undefined ? {} : args])).then(JSON.parse)});";

std::string carpeta;

const char* tipo_de(const std::string& ruta) {
    static constexpr std::pair<const char*, const char*> kTipos[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".json", "application/json"},
        {".png", "image/png"},  {".webp", "image/webp"},    {".webm", "video/webm"},
        {".mp4", "video/mp4"},
    };
    for (const auto& [extension, tipo] : kTipos) {
        if (g_str_has_suffix(ruta.c_str(), extension)) return tipo;
    }
    return "application/octet-stream";
}

void servir(WebKitURISchemeRequest* pedido, gpointer) {
    const std::string ruta = webkit_uri_scheme_request_get_path(pedido);
    gchar* contenido = nullptr;
    gsize largo = 0;
    GError* error = nullptr;
    if (ruta.find("..") != std::string::npos ||
        !g_file_get_contents((carpeta + ruta).c_str(), &contenido, &largo, &error)) {
        if (error == nullptr) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(pedido, error);
        g_error_free(error);
        return;
    }
    GInputStream* flujo =
        g_memory_input_stream_new_from_data(contenido, static_cast<gssize>(largo), g_free);
    webkit_uri_scheme_request_finish(pedido, flujo, static_cast<gint64>(largo), tipo_de(ruta));
    g_object_unref(flujo);
}

gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                    gpointer) {
    gchar* texto = jsc_value_to_string(valor);
    const bool version = g_str_has_prefix(texto, "[\"tirk_version\"");
    JSCValue* r = jsc_value_new_string(jsc_value_get_context(valor), version ? kVersion : "null");
    webkit_script_message_reply_return_value(respuesta, r);
    g_object_unref(r);
    g_free(texto);
    return TRUE;
}

void agregar_script(WebKitUserContentManager* contenido, const std::string& fuente) {
    auto* script =
        webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenido, script);
    webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    gtk_init(&argc, &argv);
    carpeta = argv[1];

    // Where the program keeps its web data: a folder of its own under the data folder.
    gchar* datos = g_build_filename(g_get_user_data_dir(), "desnudo", "webview", "datos", nullptr);
    gchar* cache = g_build_filename(g_get_user_data_dir(), "desnudo", "webview", "cache", nullptr);
    auto* gestor = webkit_website_data_manager_new("base-data-directory", datos,
                                                   "base-cache-directory", cache, nullptr);
    g_free(datos);
    g_free(cache);
    auto* contexto = webkit_web_context_new_with_website_data_manager(gestor);
    g_object_unref(gestor);
    webkit_web_context_register_uri_scheme(contexto, kEsquema, servir, nullptr, nullptr);
    auto* seguridad = webkit_web_context_get_security_manager(contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguridad, kEsquema);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, kEsquema);

    auto* contenido = webkit_user_content_manager_new();
    g_signal_connect(contenido, "script-message-with-reply-received::desnudo",
                     G_CALLBACK(al_mensaje), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "desnudo",
                                                                           nullptr);
    // The values of the program's start-page script that make the loading layer active.
    const std::string origen = argv[2];
    agregar_script(contenido, "window.__TIRK_ORIGEN_WEB__ = \"" + origen +
                                  "\"; window.__TIRK_MARCA__ = \"Tirk\"; "
                                  "window.__TIRK_RUTA_INICIAL__ = null; "
                                  "window.__TIRK_BARRA_INTEGRADA__ = true; "
                                  "window.__TIRK_VARIANTE__ = \"prod\"; "
                                  "window.__TIRK_CARGA_ACTIVA__ = true;");
    agregar_script(contenido, kPuente);

    auto* vista = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto,
                                          "user-content-manager", contenido, nullptr));
    const GdkRGBA fondo{0x0B / 255.0, 0x3D / 255.0, 0x24 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(vista), &fondo);

    // The program's first size: 85 % of the monitor's work area, at most 1600 × 1000.
    auto* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GdkDisplay* pantalla = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(pantalla);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(pantalla, 0);
    GdkRectangle area{0, 0, 1280, 800};
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    gtk_window_set_default_size(GTK_WINDOW(ventana),
                                std::min(static_cast<int>(std::lround(0.85 * area.width)), 1600),
                                std::min(static_cast<int>(std::lround(0.85 * area.height)), 1000));
    gtk_window_set_title(GTK_WINDOW(ventana), "Desnudo");
    gtk_window_set_decorated(GTK_WINDOW(ventana), FALSE);
    g_signal_connect(ventana, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(ventana), vista);
    gtk_widget_show_all(ventana);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), kInicio);
    gtk_main();
    return 0;
}

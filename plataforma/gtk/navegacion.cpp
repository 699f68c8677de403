// The navigation policy of a window: which page loads the program hears of, which navigations
// its filter judges (and where), new windows, and the title.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

#include "comun/log.hpp"
#include "comun/url.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/gtk/extension/arriba.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

void contar_inicio(VentanaGtk& v, const std::string& direccion) {
    if (v.carga_contada) return;
    v.carga_contada = true;
    v.fin_pendiente = true;
    v.direccion_carga = direccion;
    if (v.motor->receptor() != nullptr) {
        v.motor->receptor()->al_cargar_pagina(
            v.id, armazon::CargaPagina{direccion, armazon::FaseCarga::Iniciada});
    }
}

bool filtro(VentanaGtk& v, const std::string& uri);
bool filtro(VentanaGtk& v, const std::string& uri, const armazon::Gesto& gesto);

bool es_about_blank(const std::string& uri) {
    return uri.size() >= 6 && g_ascii_strncasecmp(uri.c_str(), "about:", 6) == 0 &&
           !armazon::es_about_vetada_arriba(uri);
}

// The blank page is the window's own only while the window has had no other (its first address
// was the blank one); after that, one at the top is a page blanked by whoever put it there.
bool vetada_arriba(const VentanaGtk& v, const std::string& uri) {
    if (armazon::es_about_vetada_arriba(uri)) return true;
    return es_about_blank(uri) && !es_about_blank(v.aceptada);
}

// The start page's loading marker is meant for the one load that carries it: going back to it
// would cover the page with the loading layer again.
bool lleva_marca_de_carga(const std::string& uri) {
    const auto fragmento = uri.find('#');
    return fragmento != std::string::npos && uri.compare(fragmento + 1, 11, "tirk-carga=") == 0;
}

void al_cambiar_carga(VentanaGtk& v, WebKitWebView* web, WebKitLoadEvent evento) {
    switch (evento) {
        case WEBKIT_LOAD_STARTED:
            v.por_formulario = false;
            v.saludos_al_empezar = v.saludos;
            v.en_carga = true;
            v.carga_contada = false;
            v.latido.senal_de_vida(ahora_ms());
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const std::string uri = uri_actual(web);
            // An engine's page at the top (the blank one too, unless the window has had no page
            // of its own yet): the filter is told, and the window goes back to its page.
            if (vetada_arriba(v, uri) && (!filtro(v, uri) || es_about_blank(uri))) {
                // Each such commit is a way back of its own (the one before may have been
                // refused on its way); only this document's greeting is the same one again.
                v.volviendo = false;
                volver_a_la_aceptada(v);
                break;
            }
            if (es_pagina_propia(uri)) {
                if (!v.por_formulario && !lleva_marca_de_carga(uri)) v.aceptada = uri;
                v.volviendo = false;
            }
            // Pages without a response of their own (about:blank, an error page) are told here.
            contar_inicio(v, uri);
            esperar_saludo(v);
            break;
        }
        case WEBKIT_LOAD_FINISHED: {
            v.en_carga = false;
            // A load refused at its response leaves the page before it, which may still owe
            // its own end.
            if (!v.fin_pendiente) break;
            v.fin_pendiente = false;
            // The address of the page that loaded: the view's own may already name the next one.
            if (v.motor->receptor() != nullptr) {
                v.motor->receptor()->al_cargar_pagina(
                    v.id, armazon::CargaPagina{v.direccion_carga, armazon::FaseCarga::Terminada});
            }
            break;
        }
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

// Schemes whose pages WebKit loads itself. Any other scheme (mailto:, tel:, file:, ours ...) is
// judged at once, since nothing would ever arrive for it.
bool se_carga_sola(const std::string& uri) {
    const char* esquema = g_uri_peek_scheme(uri.c_str());
    if (esquema == nullptr) return false;
    const std::string e = esquema;  // interned by GLib: not ours to free
    return e == "http" || e == "https" || e == "about" || e == "data" || e == "blob" ||
           e == armazon::kEsquemaLocal;
}

// The window's filter, told of an address the top frame is going to (or has reached), with the
// user's input it comes from.
bool filtro(VentanaGtk& v, const std::string& uri, const armazon::Gesto& gesto) {
    auto* r = v.motor->receptor();
    return r == nullptr || r->al_navegar(v.id, uri, gesto);
}

// Judged after its action: the action's gesture goes with it while it is the latest one.
bool filtro(VentanaGtk& v, const std::string& uri) {
    return filtro(v, uri, gesto_de_la_ultima(v, uri));
}

void enviar_a_la_pagina(WebKitWebView* web, const char* nombre, GVariant* parametros) {
    webkit_web_view_send_message_to_page(web, webkit_user_message_new(nombre, parametros), nullptr,
                                         nullptr, nullptr);
}

// Every answer to a navigation action goes out through here, named to the web process just
// before it (see arriba::Nombre): the top document leaves for a navigation as its web process
// takes in the answer, so the name it holds then is that navigation's, and one a frame's
// navigation left behind never stands for the top's. Where the web process holds no name but
// Nada already, a Nada costs no message: a page's frames load as they did.
void responder(VentanaGtk& v, WebKitPolicyDecision* decision, bool usar, arriba::Nombre nombre,
               const std::string& uri = {}) {
    if (nombre != arriba::Nombre::Nada || v.arriba.nombre_en_pie) {
        ++v.arriba.nombradas;
        v.arriba.nombre_en_pie = nombre != arriba::Nombre::Nada;
        enviar_a_la_pagina(
            v.web, arriba::kNombrar,
            g_variant_new(arriba::kFormaNombrar, v.arriba.nombradas, static_cast<guchar>(nombre),
                          nombre == arriba::Nombre::Nada ? "" : uri.c_str()));
    }
    if (usar) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
}

// Whether the top may go to that address: let in already (what the view let in is not asked
// again: the filter hands a refused address to the system's browser, which must happen once), or
// by the filter now.
bool dejada(VentanaGtk& v, const std::string& uri, const armazon::Gesto& gesto) {
    return uri == v.arriba.juzgada || filtro(v, uri, gesto);
}
bool dejada(VentanaGtk& v, const std::string& uri) {
    return dejada(v, uri, gesto_de_la_ultima(v, uri));
}

// Goes on, nothing to judge as the top leaves for it.
gboolean dejar_pasar(VentanaGtk& v, WebKitPolicyDecision* decision) {
    responder(v, decision, true, arriba::Nombre::Nada);
    return TRUE;
}

void juzgar_arriba(VentanaGtk& v, WebKitPolicyDecision* decision, const std::string& uri) {
    if (filtro(v, uri)) {
        v.arriba.juzgada = uri;
        responder(v, decision, true, arriba::Nombre::Dejada, uri);
    } else {
        responder(v, decision, false, arriba::Nombre::Nada);
    }
}

// A move through the window's history, which the engine asks about before the top document hears
// of it: the top's where it goes to one of the top's own entries, judged at once. A frame's moves
// go to its own addresses, which the window's history names only where a frame shows one of the
// top's pages.
bool vuelve_arriba(VentanaGtk& v, WebKitNavigationAction* accion, const std::string& uri) {
    if (webkit_navigation_action_get_navigation_type(accion) != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
        return false;
    WebKitBackForwardList* lista = webkit_web_view_get_back_forward_list(v.web);
    for (GList* (*parte)(WebKitBackForwardList*) :
         {webkit_back_forward_list_get_back_list, webkit_back_forward_list_get_forward_list}) {
        const EnlazadaG entradas(parte(lista));
        bool hallada = false;
        for (GList* e = entradas.get(); e != nullptr && !hallada; e = e->next) {
            const char* u =
                webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(e->data));
            hallada = u != nullptr && uri == u;
        }
        if (hallada) return true;
    }
    // WebKit may have made the entry the current one before it asks.
    WebKitBackForwardListItem* actual = webkit_back_forward_list_get_current_item(lista);
    const char* u = actual != nullptr ? webkit_back_forward_list_item_get_uri(actual) : nullptr;
    return u != nullptr && uri == u;
}

// An address WebKit never loads (mailto:, tel: ...), the top's or a frame's: the engine's action
// cannot tell which, and nothing would arrive for it, so it is offered to the filter now, and
// only on an input of the user's that has offered nothing yet: a frame cannot open the mail
// client or the dialer by itself, nor a click open more than one. A gesture is the engine's own
// reading; which of the inputs it may come from it spends is the filter's to weigh.
void entregar_con_gesto(VentanaGtk& v, WebKitPolicyDecision* decision,
                        WebKitNavigationAction* accion, const std::string& uri) {
    const armazon::Gesto gesto = gesto_de(v, accion);
    const std::uint64_t entrada = std::max(gesto.desde, v.entrada_gastada + 1);
    if (!gesto.del_usuario() || entrada > gesto.hasta) {
        log::info(kObjetivo, "ventana {}: una dirección de {} sin gesto del usuario no se abre",
                  v.etiqueta, direccion_para_registro(uri));
        responder(v, decision, false, arriba::Nombre::Nada);
        return;
    }
    v.entrada_gastada = entrada;
    responder(v, decision, filtro(v, uri, gesto), arriba::Nombre::Nada);
}

// A server's redirect says which frame it belongs to: the fetch metadata that WebKit has put on
// the request by then, or (without it, for an address not held secure) the top frame's address,
// which WebKit moves to the redirect's target before asking.
bool redirige_arriba(VentanaGtk& v, WebKitURIRequest* pedido, const std::string& uri) {
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(pedido)) {
        if (const char* destino = soup_message_headers_get_one(h, "Sec-Fetch-Dest")) {
            return std::strcmp(destino, "document") == 0;
        }
    }
    return uri == uri_actual(v.web);
}

// Whether an address is of the top document's own origin, as the view names the top's address.
bool del_origen_de_arriba(VentanaGtk& v, const std::string& uri) {
    const auto destino = analizar_url(uri);
    const auto arriba = analizar_url(uri_actual(v.web));
    return destino && arriba && mismo_origen(*destino, *arriba);
}

// A navigation to another origin that may be the top's or a frame's: it goes, named to the web
// process as one to judge if the top leaves for it (see extension/arriba.hpp). A frame's loads
// as ever; the top document that leaves for it asks to stay first, and is judged then.
void dejar_ir_sin_saber(VentanaGtk& v, WebKitPolicyDecision* decision, WebKitURIRequest* pedido,
                        const std::string& uri) {
    const char* metodo = webkit_uri_request_get_http_method(pedido);
    auto& s = v.arriba.sospechosas[(v.arriba.nombradas + 1) % v.arriba.sospechosas.size()];
    s = {v.arriba.nombradas + 1, uri, metodo == nullptr || std::strcmp(metodo, "GET") == 0,
         gesto_de_la_ultima(v, uri)};
    responder(v, decision, true, arriba::Nombre::Sospechosa, uri);
}

// The top document asks to stay as it starts to leave. With the text of the web process's own
// (arriba::texto_de_salida), it leaves for the navigation of the number the text gives, one the
// view let go unjudged, now known for the top's: judged here, before any listener of the page
// heard of it or any of its loads was stopped, and only once. A refused one stays (its address
// handed over by the filter, once). One let in stays too, and the page sends it again at once as
// a navigation let in, which its own listeners hear as ever: a draft's guard still asks the user.
// Only a form's, whose body could not be sent again, goes on from here. Any other request to stay
// is the page's own, asked of the user as ever.
gboolean juzgar_salida(VentanaGtk& v, WebKitScriptDialog* dialogo) {
    if (webkit_script_dialog_get_dialog_type(dialogo) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return FALSE;
    const auto salida =
        arriba::leer_salida(webkit_script_dialog_get_message(dialogo), v.motor->marca_juzgada());
    if (!salida) return FALSE;
    bool sigue = false;
    auto& s = v.arriba.sospechosas[salida->numero % v.arriba.sospechosas.size()];
    if (s.numero == salida->numero && !s.uri.empty()) {
        const std::string uri = std::exchange(s.uri, std::string());
        if (dejada(v, uri, s.gesto)) {
            v.arriba.juzgada = uri;
            if (s.se_envia_de_nuevo) {
                enviar_a_la_pagina(
                    v.web, arriba::kRelanzar,
                    g_variant_new(arriba::kFormaRelanzar, salida->paso, uri.c_str()));
            } else {
                enviar_a_la_pagina(v.web, arriba::kDejar,
                                   g_variant_new(arriba::kFormaDejar, uri.c_str()));
                sigue = true;
            }
        }
    }
    webkit_script_dialog_confirm_set_confirmed(dialogo, sigue ? TRUE : FALSE);
    return TRUE;
}

// Where each navigation of the top frame is judged, a refused one leaving the page as it was:
//  - a move through the window's history to one of the top's entries: at its navigation action;
//  - the program's own load: at its navigation action, where WebKit names it the view's address;
//  - any from a page of the program's own (the start page's hand-over): at its navigation action;
//  - a server's redirect of the top's: at its navigation action (`redirige_arriba`);
//  - an address the engine never loads (mailto:, tel: ...), the top's or a frame's: at its
//    navigation action, only with a gesture of the user's (`entregar_con_gesto`);
//  - any other to another origin than the top document's (an engine's about: page, a data: one
//    too): as the top document starts to leave for it, before the page hears of it
//    (`juzgar_salida`); one let in there is sent again by the page as a navigation let in, which
//    its listeners hear;
//  - the same, where the engine asks no question as the top leaves: a page no one has used, a
//    document with no body, a sandboxed one, or a leave that came after the name it carries had
//    lapsed: one to the network is stopped by the web process as its request leaves, judged as
//    its load fails (`al_fallar_carga`) and sent again by the page; no request of the top
//    leaves on anything but the view's word;
//  - one to the top document's own origin, or the program's own that never leaves the process:
//    at its response; an engine's about: page at the top, as it commits (`al_cambiar_carga`).
// Frames' navigations are never judged. The program hears of a page load only once its response
// is accepted, so that a refused navigation never looks like a new page.
gboolean al_decidir(VentanaGtk& v, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo) {
    switch (tipo) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* accion = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
            const std::string uri = webkit_uri_request_get_uri(pedido);
            if (arriba::es_detenida(uri.c_str())) {
                // Only the web process makes these, after the question: never a navigation.
                responder(v, decision, false, arriba::Nombre::Nada);
                return TRUE;
            }
            if (vuelve_arriba(v, accion, uri)) {
                juzgar_arriba(v, decision, uri);
                return TRUE;
            }
            if (!se_carga_sola(uri)) {
                entregar_con_gesto(v, decision, accion, uri);
                return TRUE;
            }
            // The program's own pages have no frames: every navigation from one is the top's.
            if (const char* esquema = g_uri_peek_scheme(uri_actual(v.web).c_str());
                esquema != nullptr && armazon::kEsquemaLocal == esquema) {
                juzgar_arriba(v, decision, uri);
                return TRUE;
            }
            // Of the others, a server's redirect says whose it is.
            const bool red = arriba::va_a_la_red(uri.c_str());
            if (red && webkit_navigation_action_is_redirect(accion) != FALSE) {
                if (!redirige_arriba(v, pedido, uri)) return dejar_pasar(v, decision);
                juzgar_arriba(v, decision, uri);
                return TRUE;
            }
            if (uri != uri_actual(v.web)) {
                // Not known to be the top frame's: a frame's goes on, never judged. The top's to
                // another origin is judged as the top document starts to leave for it, before
                // anything is requested (a sign-in link is used up by its first request, a form
                // is sent by it); the top's to its own origin, at its response.
                if (del_origen_de_arriba(v, uri)) return dejar_pasar(v, decision);
                // One the view let in as the top left for it, sent again by the page: its own
                // listeners hear it leave, and its request goes as it is.
                if (uri == v.arriba.juzgada) {
                    responder(v, decision, true, arriba::Nombre::Dejada, uri);
                    return TRUE;
                }
                dejar_ir_sin_saber(v, decision, pedido, uri);
                return TRUE;
            }
            // A load the program asked for: WebKit names it the view's address at once. One that
            // never leaves the process is judged at its response.
            if (!red) return dejar_pasar(v, decision);
            juzgar_arriba(v, decision, uri);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // A link with a target of its own; window.open() comes through "create" instead.
            auto* accion = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
            auto* r = v.motor->receptor();
            if (r != nullptr && r->al_ventana_nueva(v.id, uri, gesto_de(v, accion))) {
                g_object_set_data_full(G_OBJECT(v.web), "tirk-ventana-nueva", g_strdup(uri.c_str()),
                                       g_free);
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* respuesta = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(respuesta) == FALSE) {
                return FALSE;
            }
            WebKitURIResponse* r = webkit_response_policy_decision_get_response(respuesta);
            const char* uri_r = r != nullptr ? webkit_uri_response_get_uri(r) : nullptr;
            const std::string uri =
                uri_r != nullptr ? uri_r
                                 : webkit_uri_request_get_uri(
                                       webkit_response_policy_decision_get_request(respuesta));
            const char* metodo = webkit_uri_request_get_http_method(
                webkit_response_policy_decision_get_request(respuesta));
            v.por_formulario = metodo != nullptr && std::strcmp(metodo, "POST") == 0;
            if (!dejada(v, uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // A download leaves the page where it is: it is no page load for the program (whose
            // page-load handler would otherwise wait for a page that never comes).
            const char* disposicion = nullptr;
            if (SoupMessageHeaders* h =
                    r != nullptr ? webkit_uri_response_get_http_headers(r) : nullptr) {
                disposicion = soup_message_headers_get_one(h, "Content-Disposition");
            }
            const bool adjunto =
                disposicion != nullptr && g_ascii_strncasecmp(disposicion, "attachment", 10) == 0;
            if (adjunto ||
                webkit_response_policy_decision_is_mime_type_supported(respuesta) == FALSE) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            // An answer with no content (204, 205) leaves the page where it is as well.
            const guint estado = r != nullptr ? webkit_uri_response_get_status_code(r) : 0;
            if (estado != 204 && estado != 205) contar_inicio(v, uri);
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

using arriba::Detenida;
using arriba::leer_detenida;

// Sent again by the page itself, in its web process (see extension/arriba.hpp).
void relanzar(WebKitWebView* web, const Detenida& detenida) {
    enviar_a_la_pagina(web, arriba::kRelanzar,
                       g_variant_new(arriba::kFormaRelanzar, detenida.paso, detenida.uri.c_str()));
}

// Judged now; one let in is sent again by the page, which the web process lets go. A form's is
// not sent again: its body is gone, and sending it as a plain load is not what the page asked.
void juzgar_detenida(VentanaGtk& v, const Detenida& detenida) {
    if (detenida.uri.empty()) return;
    const std::string& uri = detenida.uri;
    if (!dejada(v, uri)) return;
    if (!detenida.se_envia_de_nuevo()) {
        log::warn(kObjetivo, "ventana {}: un formulario arriba a {} no se vuelve a enviar",
                  v.etiqueta, direccion_para_registro(uri));
        return;
    }
    // Its response is not asked about twice.
    v.arriba.juzgada = uri;
    relanzar(v.web, detenida);
}

// A main-frame load that failed before any response may not have been judged yet (one taken for
// a frame's, or one that never leaves the process): judge it now, and keep WebKit's error page
// away from an address the program would not have let in.
gboolean al_fallar_carga(VentanaGtk& v, const gchar* uri, const GError* error) {
    if (const auto detenida = leer_detenida(uri)) {
        // Only the load the web process stopped fails this way; a server's redirect to such an
        // address fails at the view's refusal.
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
            juzgar_detenida(v, *detenida);
        return TRUE;
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return TRUE;
    }
    if (v.carga_contada || uri == nullptr) return FALSE;
    return dejada(v, uri) ? FALSE : TRUE;
}

GtkWidget* al_crear(VentanaGtk& v, WebKitWebView* web, WebKitNavigationAction* accion) {
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    const char* aprobada =
        static_cast<const char*>(g_object_get_data(G_OBJECT(web), "tirk-ventana-nueva"));
    bool sigue = aprobada != nullptr && uri == aprobada;
    g_object_set_data(G_OBJECT(web), "tirk-ventana-nueva", nullptr);
    if (!sigue) {
        auto* r = v.motor->receptor();
        sigue = r != nullptr && r->al_ventana_nueva(v.id, uri, gesto_de(v, accion));
    }
    if (!sigue) return nullptr;
    // Allowed: a plain window of WebKit's own, outside the program's labels. It gets a content
    // manager of its own: the bridge of the window that opened it is not its to use.
    const ObjetoG<WebKitUserContentManager> vacio(webkit_user_content_manager_new());
    GtkWidget* nueva = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", web,
                                               "user-content-manager", vacio.get(), nullptr));
    conectar(nueva, "ready-to-show", [](WebKitWebView* w) {
        GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(ventana), 1040, 760);
        gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(w));
        gtk_widget_show_all(ventana);
    });
    conectar(nueva, "close", [](WebKitWebView* w) {
        if (GtkWidget* t = gtk_widget_get_toplevel(GTK_WIDGET(w))) gtk_widget_destroy(t);
    });
    // It has no filter: a navigation of its top that the web process stopped goes on as it was
    // asked (a form's without its body, which is gone).
    conectar(nueva, "load-failed",
             [](WebKitWebView* w, WebKitLoadEvent, gchar* fallida, GError*) -> gboolean {
                 const auto detenida = leer_detenida(fallida);
                 if (!detenida) return FALSE;
                 if (detenida->se_envia_de_nuevo()) relanzar(w, *detenida);
                 return TRUE;
             });
    return nueva;
}

void al_cambiar_titulo(VentanaGtk& v) {
    const char* t = webkit_web_view_get_title(v.web);
    if (v.motor->receptor() != nullptr) v.motor->receptor()->al_cambiar_titulo(v.id, t ? t : "");
}

}  // namespace

bool es_pagina_propia(const std::string& uri) {
    if (arriba::va_a_la_red(uri.c_str())) return true;
    const char* esquema = g_uri_peek_scheme(uri.c_str());
    return esquema != nullptr && armazon::kEsquemaLocal == esquema;
}

void cargar_arriba(VentanaGtk& v, const std::string& uri) {
    const ObjetoG<WebKitURIRequest> pedido(webkit_uri_request_new(uri.c_str()));
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(pedido.get())) {
        soup_message_headers_replace(h, arriba::kCabeceraJuzgada, v.motor->marca_juzgada().c_str());
    }
    webkit_web_view_load_request(v.web, pedido.get());
}

void volver_a_la_aceptada(VentanaGtk& v) {
    // Once for a document: its commit and its greeting both come here.
    if (v.volviendo) return;
    v.volviendo = true;
    log::warn(kObjetivo, "ventana {}: una página del motor arriba: vuelve a {}", v.etiqueta,
              direccion_para_registro(v.aceptada));
    cargar_arriba(v, v.aceptada);
}

void conectar_navegacion(VentanaGtk& v) {
    VentanaGtk* p = &v;
    auto& s = v.senales;
    s.conectar(v.web, "load-changed", [p](WebKitWebView* web, WebKitLoadEvent evento) {
        al_cambiar_carga(*p, web, evento);
    });
    s.conectar(v.web, "load-failed",
               [p](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error) {
                   return al_fallar_carga(*p, uri, error);
               });
    s.conectar(v.web, "decide-policy",
               [p](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo) {
                   return al_decidir(*p, decision, tipo);
               });
    s.conectar(v.web, "create", [p](WebKitWebView* web, WebKitNavigationAction* accion) {
        return al_crear(*p, web, accion);
    });
    s.conectar(v.web, "notify::title", [p](GObject*, GParamSpec*) { al_cambiar_titulo(*p); });
    s.conectar(v.web, "script-dialog",
               [p](WebKitWebView*, WebKitScriptDialog* d) { return juzgar_salida(*p, d); });
}

}  // namespace tirk::gtk

#include <gdk/gdkx.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "comun/log.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/gtk/motor_gtk.hpp"
#include "plataforma/gtk/puente.hpp"

namespace tirk::gtk {

namespace {

using armazon::Hecho;
using armazon::Res;
namespace ev = armazon::evento_ventana;
namespace pet = armazon::peticion;

VentanaGtk* de(gpointer p) { return static_cast<VentanaGtk*>(p); }

std::uint64_t ahora_ms() { return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000); }

GdkRGBA rgba(armazon::ColorRgba c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

int escala(const VentanaGtk& v) { return gtk_widget_get_scale_factor(GTK_WIDGET(v.ventana)); }

int logico(double fisico, int escala) {
    return static_cast<int>(std::lround(fisico / std::max(escala, 1)));
}

void avisar(VentanaGtk& v, const armazon::EventoVentana& evento) {
    if (v.motor->receptor() != nullptr) v.motor->receptor()->al_evento_ventana(v.id, evento);
}

// ---- Page loads and navigation ------------------------------------------------------------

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

std::string uri_actual(WebKitWebView* web) {
    const char* uri = webkit_web_view_get_uri(web);
    return uri != nullptr ? uri : "";
}

void al_cambiar_carga(WebKitWebView* web, WebKitLoadEvent evento, gpointer datos) {
    auto& v = *de(datos);
    switch (evento) {
        case WEBKIT_LOAD_STARTED:
            v.en_carga = true;
            v.carga_contada = false;
            v.latido.senal_de_vida(ahora_ms());
            break;
        case WEBKIT_LOAD_COMMITTED:
            // Pages without a response of their own (about:blank, an error page) are told here.
            contar_inicio(v, uri_actual(web));
            break;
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

// Of those, the ones fetched from another machine: a top-frame navigation to them is judged at
// its navigation action, before anything is requested (a sign-in link is used up by its first
// request, a form is sent by it). The others never leave the process, and are judged when the
// main frame's response arrives, which is the first place WebKit says which frame loads.
bool va_a_la_red(const std::string& uri) {
    const char* esquema = g_uri_peek_scheme(uri.c_str());
    return esquema != nullptr &&
           (std::strcmp(esquema, "http") == 0 || std::strcmp(esquema, "https") == 0);
}

bool filtro(VentanaGtk& v, const std::string& uri) {
    auto* r = v.motor->receptor();
    return r == nullptr || r->al_navegar(v.id, uri);
}

void juzgar_arriba(VentanaGtk& v, WebKitPolicyDecision* decision, const std::string& uri) {
    if (filtro(v, uri)) {
        v.juzgada = uri;
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
}

// WebKitGTK asks for every frame's navigations and does not say which frame is navigating, and
// the program's filter is meant for the top frame only: an iframe of another site is not
// "leaving the window". Our world in the top document tells the frames' navigations apart, as
// far as that document sees them: one aimed at a frame by a link or form it sent, an iframe's
// own address, and a frame that navigates itself (it sends its own origin as the referrer). The
// rest is the top frame's. One that is taken for a frame's and turns out to be the top frame's
// is still judged at its response.
constexpr const char* kMundoMarcos = "armazon-marcos";
constexpr const char* kScriptMarcos = R"JS((() => {
  let ultimo = null;
  const base = () => document.querySelector('base[target]')?.target;
  const arriba = (t) => !t || ['_self', '_top', '_parent'].includes(t.toLowerCase());
  const sin_busqueda = (u) => String(u).split(/[?#]/)[0];
  addEventListener('click', (e) => {
    const t = e.composedPath()[0];
    const a = t instanceof Element ? t.closest('a[href], area[href]') : null;
    if (a && typeof a.href === 'string') ultimo = {url: a.href, arriba: arriba(a.target || base())};
  }, true);
  addEventListener('submit', (e) => {
    const f = e.target;
    ultimo = {url: sin_busqueda(f.action), formulario: true,
              arriba: arriba(e.submitter?.formTarget || f.target || base())};
  }, true);
  globalThis.es_de_un_marco = (url, referente) => {
    const u = ultimo;
    ultimo = null;
    if (u && u.url === (u.formulario ? sin_busqueda(url) : url)) return !u.arriba;
    let desde = null;
    try { desde = new URL(referente).origin; } catch (_) {}
    const marcos = [];
    const recorrer = (d) => {
      for (const m of d.querySelectorAll('iframe, frame')) {
        marcos.push(m.src);
        try { if (m.contentDocument) recorrer(m.contentDocument); } catch (_) {}
      }
    };
    recorrer(document);
    return marcos.some((s) => {
      if (s === url) return true;
      try {
        const o = new URL(s).origin;
        return o === desde && o !== location.origin;
      } catch (_) { return false; }
    });
  };
})();)JS";

struct PreguntaMarco {
    MotorGtk* motor;
    armazon::IdVentana id;
    WebKitPolicyDecision* decision;
    std::string uri;
    ~PreguntaMarco() { g_object_unref(decision); }
};

void al_saber_marco(GObject* web, GAsyncResult* resultado, gpointer datos) {
    std::unique_ptr<PreguntaMarco> p(static_cast<PreguntaMarco*>(datos));
    GError* error = nullptr;
    bool de_un_marco = false;
    if (JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(web), resultado, &error)) {
        de_un_marco = jsc_value_to_boolean(valor) != FALSE;
        g_object_unref(valor);
    }
    // No answer (a page still without our world) leaves it to the top frame, which is judged.
    if (error != nullptr) g_error_free(error);
    VentanaGtk* v = p->motor->buscar(p->id);
    if (v == nullptr) {
        webkit_policy_decision_ignore(p->decision);
    } else if (de_un_marco) {
        webkit_policy_decision_use(p->decision);
    } else {
        juzgar_arriba(*v, p->decision, p->uri);
    }
}

void preguntar_marco(VentanaGtk& v, WebKitPolicyDecision* decision, WebKitURIRequest* pedido,
                     const std::string& uri) {
    const char* referente = nullptr;
    if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(pedido)) {
        referente = soup_message_headers_get_one(h, "Referer");
    }
    GVariantDict argumentos;
    g_variant_dict_init(&argumentos, nullptr);
    g_variant_dict_insert(&argumentos, "url", "s", uri.c_str());
    g_variant_dict_insert(&argumentos, "referente", "s", referente != nullptr ? referente : "");
    auto* p = new PreguntaMarco{v.motor, v.id, WEBKIT_POLICY_DECISION(g_object_ref(decision)), uri};
    webkit_web_view_call_async_javascript_function(
        v.web, "return es_de_un_marco(url, referente);", -1, g_variant_dict_end(&argumentos),
        kMundoMarcos, nullptr, nullptr, al_saber_marco, p);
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

// Navigations of the top frame are judged at their navigation action; a refused one leaves the
// current page in place, and the program hears of a page load only once its response is
// accepted, so that a refused navigation never looks like a new page.
gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo,
                    gpointer datos) {
    auto& v = *de(datos);
    switch (tipo) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* accion = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
            const std::string uri = webkit_uri_request_get_uri(pedido);
            if (!se_carga_sola(uri)) {
                if (filtro(v, uri)) {
                    webkit_policy_decision_use(decision);
                } else {
                    webkit_policy_decision_ignore(decision);
                }
                return TRUE;
            }
            if (!va_a_la_red(uri)) return FALSE;
            if (webkit_navigation_action_is_redirect(accion) != FALSE) {
                if (!redirige_arriba(v, pedido, uri)) return FALSE;
                juzgar_arriba(v, decision, uri);
            } else if (uri == uri_actual(v.web)) {
                // A load the program asked for: WebKit names it the view's address at once.
                juzgar_arriba(v, decision, uri);
            } else {
                preguntar_marco(v, decision, pedido, uri);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // A link with a target of its own; window.open() comes through "create" instead.
            auto* accion = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
            auto* r = v.motor->receptor();
            if (r != nullptr && r->al_ventana_nueva(v.id, uri)) {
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
            // What the navigation action let in is not asked again (the filter hands a refused
            // address to the system's browser, which must happen once).
            if (uri != v.juzgada && !filtro(v, uri)) {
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
            contar_inicio(v, uri);
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

// A main-frame load that failed before any response may not have been judged yet (one taken for
// a frame's, or one that never leaves the process): judge it now, and keep WebKit's error page
// away from an address the program would not have let in.
gboolean al_fallar_carga(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                         gpointer datos) {
    auto& v = *de(datos);
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
        return TRUE;
    }
    if (v.carga_contada || uri == nullptr || v.juzgada == uri) return FALSE;
    return filtro(v, uri) ? FALSE : TRUE;
}

GtkWidget* al_crear(WebKitWebView* web, WebKitNavigationAction* accion, gpointer datos) {
    auto& v = *de(datos);
    const std::string uri =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    const char* aprobada =
        static_cast<const char*>(g_object_get_data(G_OBJECT(web), "tirk-ventana-nueva"));
    bool sigue = aprobada != nullptr && uri == aprobada;
    g_object_set_data(G_OBJECT(web), "tirk-ventana-nueva", nullptr);
    if (!sigue) {
        auto* r = v.motor->receptor();
        sigue = r != nullptr && r->al_ventana_nueva(v.id, uri);
    }
    if (!sigue) return nullptr;
    // Allowed: a plain window of WebKit's own, outside the program's labels. It gets a content
    // manager of its own: the bridge of the window that opened it is not its to use.
    WebKitUserContentManager* vacio = webkit_user_content_manager_new();
    GtkWidget* nueva = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", web,
                                               "user-content-manager", vacio, nullptr));
    g_object_unref(vacio);
    g_signal_connect(nueva, "ready-to-show", G_CALLBACK(+[](WebKitWebView* w, gpointer) {
                         GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                         gtk_window_set_default_size(GTK_WINDOW(ventana), 1040, 760);
                         gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(w));
                         gtk_widget_show_all(ventana);
                     }),
                     nullptr);
    g_signal_connect(nueva, "close", G_CALLBACK(+[](WebKitWebView* w, gpointer) {
                         if (GtkWidget* t = gtk_widget_get_toplevel(GTK_WIDGET(w))) {
                             gtk_widget_destroy(t);
                         }
                     }),
                     nullptr);
    return nueva;
}

void al_cambiar_titulo(GObject* web, GParamSpec*, gpointer datos) {
    auto& v = *de(datos);
    const char* t = webkit_web_view_get_title(WEBKIT_WEB_VIEW(web));
    if (v.motor->receptor() != nullptr) v.motor->receptor()->al_cambiar_titulo(v.id, t ? t : "");
}

// ---- Web-process failures ------------------------------------------------------------------

// The kinds and reasons are those the program's recovery reads: kind 1 a render process that
// ended, 2 one that stopped answering; reason 1 unresponsive, 2 ended on request, 3 crashed,
// 5 out of memory.
void informar_fallo(VentanaGtk& v, armazon::FalloProceso fallo) {
    if (!v.escuchando_fallos || v.motor->receptor() == nullptr) return;
    log::warn(kObjetivo, "ventana {}: proceso web: tipo {}, razón {}", v.etiqueta, fallo.tipo,
              fallo.razon.value_or(0));
    v.motor->receptor()->al_fallar_proceso(v.id, fallo);
}

void al_terminar_proceso(WebKitWebView*, WebKitWebProcessTerminationReason razon, gpointer datos) {
    auto& v = *de(datos);
    const bool relevo = v.relevo_proceso && razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    v.relevo_proceso = false;
    std::uint32_t r = 3;
    switch (razon) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            r = 3;
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            r = 5;
            break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            r = 2;
            break;
    }
    v.en_carga = false;
    v.carga_contada = false;
    v.fin_pendiente = false;
    v.latido_en_vuelo = false;
    v.latido.senal_de_vida(ahora_ms());
    if (relevo) {
        log::info(kObjetivo, "ventana {}: proceso web colgado relevado para cargar otra página",
                  v.etiqueta);
        return;
    }
    informar_fallo(v, armazon::FalloProceso{1, r, std::nullopt});
}

// A load or reload goes through the page's own process, which never gets to it while a script
// holds its thread. Such a process is ended first; the load then starts a fresh one.
void relevar_si_colgado(VentanaGtk& v) {
    const bool colgado = webkit_web_view_get_is_web_process_responsive(v.web) == FALSE ||
                         v.latido.callado(ahora_ms(), v.latido_en_vuelo);
    if (!colgado) return;
    v.relevo_proceso = true;
    webkit_web_view_terminate_web_process(v.web);
}

struct Latido {
    MotorGtk* motor;
    armazon::IdVentana id;
};

// WebKit calls a process unresponsive after a few seconds without an answer, which a process
// starved of CPU (a loaded machine, a start) also earns. It is reported only when it is still
// so once this has passed; a real hang stays.
constexpr guint kConfirmarSinRespuestaMs = 15'000;

gboolean al_confirmar_sin_respuesta(gpointer datos) {
    auto* l = static_cast<Latido*>(datos);
    VentanaGtk* v = l->motor->buscar(l->id);
    if (v == nullptr) return G_SOURCE_REMOVE;
    v->fuente_sin_respuesta = 0;
    if (webkit_web_view_get_is_web_process_responsive(v->web) == FALSE &&
        v->latido.sin_respuesta()) {
        informar_fallo(*v, armazon::FalloProceso{2, 1, std::nullopt});
    }
    return G_SOURCE_REMOVE;
}

void al_cambiar_respuesta(GObject* web, GParamSpec*, gpointer datos) {
    auto& v = *de(datos);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(web)) != FALSE) {
        if (v.fuente_sin_respuesta != 0) g_source_remove(v.fuente_sin_respuesta);
        v.fuente_sin_respuesta = 0;
        v.latido.senal_de_vida(ahora_ms());
        return;
    }
    if (v.fuente_sin_respuesta != 0) return;
    v.fuente_sin_respuesta = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kConfirmarSinRespuestaMs, al_confirmar_sin_respuesta,
        new Latido{v.motor, v.id}, [](gpointer l) { delete static_cast<Latido*>(l); });
}

gboolean al_latir(gpointer datos) {
    auto* l = static_cast<Latido*>(datos);
    VentanaGtk* v = l->motor->buscar(l->id);
    if (v == nullptr) return G_SOURCE_REMOVE;
    if (v->latido.revisar(ahora_ms(), v->en_carga)) {
        informar_fallo(*v, armazon::FalloProceso{2, 1, std::nullopt});
    }
    if (v->latido_en_vuelo || !v->escuchando_fallos) return G_SOURCE_CONTINUE;
    v->latido_en_vuelo = true;
    auto* vuelta = new Latido(*l);
    webkit_web_view_evaluate_javascript(
        v->web, "0", -1, puente::kMundo, nullptr, nullptr,
        [](GObject* fuente, GAsyncResult* resultado, gpointer p) {
            std::unique_ptr<Latido> dato(static_cast<Latido*>(p));
            // Any answer, even an error, is a sign of life.
            GError* error = nullptr;
            if (JSCValue* valor = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(fuente), resultado, &error)) {
                g_object_unref(valor);
            }
            if (error != nullptr) g_error_free(error);
            if (VentanaGtk* w = dato->motor->buscar(dato->id)) {
                w->latido_en_vuelo = false;
                w->latido.senal_de_vida(ahora_ms());
            }
        },
        vuelta);
    return G_SOURCE_CONTINUE;
}

// ---- The page bridge ------------------------------------------------------------------------

// One pending answer. WebKit's objects belong to the main thread, so they are used and let go
// there whatever thread drops the last reference.
struct Pendiente {
    WebKitScriptMessageReply* respuesta;
    JSCContext* contexto;
    ~Pendiente() {
        webkit_script_message_reply_unref(respuesta);
        g_object_unref(contexto);
    }
};

std::shared_ptr<Pendiente> pendiente(WebKitScriptMessageReply* respuesta, JSCContext* contexto) {
    auto* p = new Pendiente{webkit_script_message_reply_ref(respuesta),
                            JSC_CONTEXT(g_object_ref(contexto))};
    return std::shared_ptr<Pendiente>(p, [principal = std::this_thread::get_id()](Pendiente* q) {
        if (std::this_thread::get_id() == principal) {
            delete q;
            return;
        }
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer r) -> gboolean {
                delete static_cast<Pendiente*>(r);
                return G_SOURCE_REMOVE;
            },
            q, nullptr);
    });
}

void devolver(WebKitScriptMessageReply* respuesta, JSCContext* contexto, const std::string& texto) {
    JSCValue* valor = jsc_value_new_string(contexto, texto.c_str());
    webkit_script_message_reply_return_value(respuesta, valor);
    g_object_unref(valor);
}

// The answer takes its number in the window's series as it leaves (see puente.hpp); an answer
// to a page other than the greeted one takes none.
void contestar(MotorGtk& motor, armazon::IdVentana ventana, std::string_view pagina, Pendiente& p,
               std::string_view id, const std::string& cuerpo) {
    VentanaGtk* v = motor.buscar(ventana);
    const std::uint64_t numero = v != nullptr && v->pagina == pagina ? ++v->enviados : 0;
    devolver(p.respuesta, p.contexto, puente::respuesta_numerada(numero, id, cuerpo));
}

gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta,
                    gpointer datos) {
    auto& v = *de(datos);
    MotorGtk* motor = v.motor;
    gchar* texto = jsc_value_to_string(valor);
    const std::string_view leido = texto != nullptr ? texto : "";
    if (auto pagina = puente::saludo(leido)) {
        v.pagina = *pagina;
        devolver(respuesta, jsc_value_get_context(valor), std::to_string(v.enviados));
        g_free(texto);
        return TRUE;
    }
    auto mensaje = puente::leer_mensaje(leido);
    if (!mensaje || motor->receptor() == nullptr) {
        devolver(respuesta, jsc_value_get_context(valor),
                 puente::respuesta_numerada(
                     0, puente::id_del_mensaje(leido),
                     puente::codificar_respuesta(armazon::ErrorRespuesta{
                         mensaje ? std::string("the shell is not ready") : mensaje.error()})));
        g_free(texto);
        return TRUE;
    }
    g_free(texto);
    auto p = pendiente(respuesta, jsc_value_get_context(valor));
    armazon::LlamadaPagina llamada;
    llamada.ventana = v.id;
    llamada.comando = std::move(mensaje->comando);
    llamada.carga = std::move(mensaje->carga);
    llamada.direccion = std::move(mensaje->direccion);
    // The answer may come from any thread, after the window or the back end are gone. It comes
    // once, so what the sink holds is handed on rather than copied.
    llamada.sumidero = [debil = motor->weak_from_this(), p = std::move(p), ventana = v.id,
                        pagina = std::move(mensaje->pagina),
                        id = std::move(mensaje->id)](armazon::Respuesta r) mutable {
        auto m = debil.lock();
        if (!m) return;
        auto envio = [m = m.get(), p = std::move(p), ventana, pagina = std::move(pagina),
                      id = std::move(id), cuerpo = puente::codificar_respuesta(r)] {
            contestar(*m, ventana, pagina, *p, id, cuerpo);
        };
        if (m->es_hilo_principal()) {
            envio();
        } else {
            m->publicar(std::move(envio));
        }
    };
    motor->receptor()->al_invocar(std::move(llamada));
    return TRUE;
}

// ---- Window events --------------------------------------------------------------------------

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

// ---- Helpers for requests --------------------------------------------------------------------

// Minimize, maximize and full screen are asked of the window manager, which acts later. Until its
// window-state event arrives, the window is taken to be as asked, so that whoever acts and then
// looks sees the result of the action. A window manager that does not answer at all (none, or one
// that ignores the request) stops being waited for after this.
constexpr std::uint64_t kEsperaGestorMs = 2000;

bool en_estado(const VentanaGtk& v, GdkWindowState bit) {
    const auto& p = v.estado_pedido;
    if ((p.mascara & bit) != 0 && ahora_ms() - p.momento_ms < kEsperaGestorMs) {
        return (p.valor & bit) != 0;
    }
    return (v.estado & bit) != 0;
}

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
        v.estilo = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(v.ventana)),
                                       GTK_STYLE_PROVIDER(v.estilo),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gchar* css = g_strdup_printf("window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g, c.b,
                                 c.a / 255.0);
    gtk_css_provider_load_from_data(v.estilo, css, -1, nullptr);
    g_free(css);
}

void fijar_color_web(VentanaGtk& v, armazon::ColorRgba c) {
    const GdkRGBA color = rgba(c);
    webkit_web_view_set_background_color(v.web, &color);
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

struct CierreMenu {
    static void al_desactivar(GtkMenuShell* menu, gpointer) {
        // Destroyed after the activation that closed it has been handled.
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer m) -> gboolean {
                gtk_widget_destroy(GTK_WIDGET(m));
                return G_SOURCE_REMOVE;
            },
            menu, nullptr);
    }
};

Hecho menu_emergente(VentanaGtk& v, const pet::MenuEmergente& p) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.web));
    if (g == nullptr) return std::unexpected(std::string("the window is not shown"));
    GtkWidget* menu = construir_menu_gtk(*v.motor, p.menu, false, v.web, nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v.web), nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(CierreMenu::al_desactivar), nullptr);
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
    gtk_window_begin_move_drag(v.ventana, static_cast<int>(v.boton), x, y, v.momento);
    return {};
}

std::string direccion_inicial(const armazon::DestinoVentana& destino) {
    if (const auto* local = std::get_if<armazon::PaginaLocal>(&destino)) {
        std::string ruta = local->ruta;
        while (!ruta.empty() && ruta.front() == '/') ruta.erase(ruta.begin());
        return std::string(armazon::kOrigenLocal) + "/" + ruta;
    }
    return std::get<armazon::DireccionExterna>(destino).direccion;
}

}  // namespace

// ---- Building ---------------------------------------------------------------------------------

Res<std::unique_ptr<VentanaGtk>> construir_ventana(MotorGtk& motor, armazon::IdVentana id,
                                                   const armazon::DescripcionVentana& d) {
    auto v = std::make_unique<VentanaGtk>();
    v->motor = &motor;
    v->id = id;
    v->etiqueta = d.etiqueta;
    v->minimizable = d.minimizable;
    v->maximizable = d.maximizable;

    // The bridge: our world first, so that it listens before any page script can call.
    v->contenido = webkit_user_content_manager_new();
    g_signal_connect(
        v->contenido,
        (std::string("script-message-with-reply-received::") + puente::kManejador).c_str(),
        G_CALLBACK(al_mensaje), v.get());
    if (webkit_user_content_manager_register_script_message_handler_with_reply(
            v->contenido, puente::kManejador, puente::kMundo) == FALSE) {
        g_object_unref(v->contenido);
        return std::unexpected(std::string("the page bridge could not be registered"));
    }
    auto agregar = [&](const std::string& fuente, const char* mundo) {
        WebKitUserScript* s =
            mundo != nullptr
                ? webkit_user_script_new_for_world(
                      fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, mundo, nullptr, nullptr)
                : webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         nullptr);
        webkit_user_content_manager_add_script(v->contenido, s);
        webkit_user_script_unref(s);
    };
    agregar(puente::script_mundo(), puente::kMundo);
    agregar(puente::script_pagina(), nullptr);
    agregar(kScriptMarcos, kMundoMarcos);
    if (d.script_inicio) agregar(*d.script_inicio, nullptr);

    v->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", motor.contexto_web(),
                                          "user-content-manager", v->contenido, nullptr));
    g_object_ref(v->contenido);  // kept until the window is gone, to disconnect from it

    // The window.
    v->ventana = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(v->ventana, d.titulo.c_str());
    gtk_window_set_role(v->ventana, d.etiqueta.c_str());
    if (motor.icono() != nullptr) gtk_window_set_icon(v->ventana, motor.icono());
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
    gtk_container_add(GTK_CONTAINER(v->ventana), v->caja);
    poner_barra_menu(*v);

    VentanaGtk* p = v.get();
    g_signal_connect(v->ventana, "delete-event", G_CALLBACK(al_pedir_cierre), p);
    g_signal_connect(v->ventana, "destroy", G_CALLBACK(al_destruir), p);
    g_signal_connect(v->ventana, "configure-event", G_CALLBACK(al_configurar), p);
    g_signal_connect(v->ventana, "window-state-event", G_CALLBACK(al_cambiar_estado), p);
    g_signal_connect(v->ventana, "focus-in-event", G_CALLBACK(al_enfocar), p);
    g_signal_connect(v->ventana, "focus-out-event", G_CALLBACK(al_enfocar), p);
    g_signal_connect(v->ventana, "notify::scale-factor", G_CALLBACK(al_cambiar_escala), p);
    g_signal_connect(v->ventana, "realize", G_CALLBACK(al_realizar), p);
    g_signal_connect(v->web, "button-press-event", G_CALLBACK(al_pulsar), p);
    g_signal_connect(v->web, "load-changed", G_CALLBACK(al_cambiar_carga), p);
    g_signal_connect(v->web, "load-failed", G_CALLBACK(al_fallar_carga), p);
    g_signal_connect(v->web, "decide-policy", G_CALLBACK(al_decidir), p);
    g_signal_connect(v->web, "create", G_CALLBACK(al_crear), p);
    g_signal_connect(v->web, "notify::title", G_CALLBACK(al_cambiar_titulo), p);
    g_signal_connect(v->web, "web-process-terminated", G_CALLBACK(al_terminar_proceso), p);
    g_signal_connect(v->web, "notify::is-web-process-responsive", G_CALLBACK(al_cambiar_respuesta),
                     p);

    v->latido.senal_de_vida(ahora_ms());
    v->fuente_latido = g_timeout_add_full(G_PRIORITY_DEFAULT, VigiaLatido::kIntervaloMs, al_latir,
                                          new Latido{&motor, id},
                                          [](gpointer l) { delete static_cast<Latido*>(l); });

    gtk_widget_show_all(v->caja);
    if (v->menu_oculto && v->barra_menu != nullptr) gtk_widget_hide(v->barra_menu);
    if (d.visible) gtk_widget_show(GTK_WIDGET(v->ventana));
    if (d.enfocada) gtk_widget_grab_focus(GTK_WIDGET(v->web));
    webkit_web_view_load_uri(v->web, direccion_inicial(d.destino).c_str());
    return v;
}

void poner_barra_menu(VentanaGtk& v) {
    if (v.barra_menu != nullptr) {
        gtk_widget_destroy(v.barra_menu);
        v.barra_menu = nullptr;
    }
    if (v.aceleradores != nullptr) {
        gtk_window_remove_accel_group(v.ventana, v.aceleradores);
        g_object_unref(v.aceleradores);
        v.aceleradores = nullptr;
    }
    const auto& menu = v.motor->menu_app();
    if (!menu) return;
    v.aceleradores = gtk_accel_group_new();
    gtk_window_add_accel_group(v.ventana, v.aceleradores);
    v.barra_menu = construir_menu_gtk(*v.motor, *menu, true, v.web, v.aceleradores);
    gtk_box_pack_start(GTK_BOX(v.caja), v.barra_menu, FALSE, FALSE, 0);
    gtk_widget_show_all(v.barra_menu);
    if (v.menu_oculto) gtk_widget_hide(v.barra_menu);
}

void evaluar_en_mundo(VentanaGtk& v, const std::string& script) {
    webkit_web_view_evaluate_javascript(v.web, script.c_str(), -1, puente::kMundo, nullptr, nullptr,
                                        nullptr, nullptr);
}

// ---- Requests ----------------------------------------------------------------------------------

Hecho pedir_a_ventana(VentanaGtk& v, const armazon::Peticion& peticion) {
    GtkWindow* w = v.ventana;
    const int s = escala(v);
    return std::visit(
        [&](const auto& p) -> Hecho {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, pet::Mostrar>) {
                gtk_widget_show(GTK_WIDGET(w));
                if (v.id_arranque) presentar(v);
            } else if constexpr (std::is_same_v<P, pet::Ocultar>) {
                gtk_widget_hide(GTK_WIDGET(w));
            } else if constexpr (std::is_same_v<P, pet::Minimizar>) {
                esperar_estado(v, GDK_WINDOW_STATE_ICONIFIED, true);
                gtk_window_iconify(w);
            } else if constexpr (std::is_same_v<P, pet::Desminimizar>) {
                esperar_estado(v, GDK_WINDOW_STATE_ICONIFIED, false);
                gtk_window_deiconify(w);
            } else if constexpr (std::is_same_v<P, pet::Maximizar>) {
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, true);
                gtk_window_maximize(w);
            } else if constexpr (std::is_same_v<P, pet::Desmaximizar>) {
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, false);
                gtk_window_unmaximize(w);
            } else if constexpr (std::is_same_v<P, pet::Enfocar>) {
                if (gtk_widget_get_visible(GTK_WIDGET(w)) &&
                    !en_estado(v, GDK_WINDOW_STATE_ICONIFIED)) {
                    presentar(v);
                }
            } else if constexpr (std::is_same_v<P, pet::Cerrar>) {
                avisar(v, ev::CierrePedido{});
            } else if constexpr (std::is_same_v<P, pet::Destruir>) {
                gtk_widget_destroy(GTK_WIDGET(w));  // `v` is gone after this
            } else if constexpr (std::is_same_v<P, pet::PantallaCompleta>) {
                esperar_estado(v, GDK_WINDOW_STATE_FULLSCREEN, p.activa);
                if (p.activa) {
                    gtk_window_fullscreen(w);
                } else {
                    gtk_window_unfullscreen(w);
                }
            } else if constexpr (std::is_same_v<P, pet::SiempreEncima>) {
                gtk_window_set_keep_above(w, p.activo ? TRUE : FALSE);
            } else if constexpr (std::is_same_v<P, pet::SaltarBarraTareas>) {
                gtk_window_set_skip_taskbar_hint(w, p.activo ? TRUE : FALSE);
                gtk_window_set_skip_pager_hint(w, p.activo ? TRUE : FALSE);
            } else if constexpr (std::is_same_v<P, pet::Titulo>) {
                gtk_window_set_title(w, p.texto.c_str());
            } else if constexpr (std::is_same_v<P, pet::Posicion>) {
                gtk_window_move(w, logico(p.posicion.x, s), logico(p.posicion.y, s));
            } else if constexpr (std::is_same_v<P, pet::PosicionLogicaP>) {
                gtk_window_move(w, static_cast<int>(std::lround(p.posicion.x)),
                                static_cast<int>(std::lround(p.posicion.y)));
            } else if constexpr (std::is_same_v<P, pet::TamanoInterior>) {
                redimensionar(v, std::max(1, static_cast<int>(std::lround(p.tamano.ancho))),
                              std::max(1, static_cast<int>(std::lround(p.tamano.alto))));
            } else if constexpr (std::is_same_v<P, pet::TamanoInteriorFisico>) {
                redimensionar(v, std::max(1, logico(p.tamano.ancho, s)),
                              std::max(1, logico(p.tamano.alto, s)));
            } else if constexpr (std::is_same_v<P, pet::TamanoMinimo>) {
                fijar_minimo(v, p.tamano);
            } else if constexpr (std::is_same_v<P, pet::Atencion>) {
                // Nothing to ask for when the user is already looking at it.
                const bool activa =
                    gtk_window_is_active(w) != FALSE && !en_estado(v, GDK_WINDOW_STATE_ICONIFIED);
                if (!activa) gtk_window_set_urgency_hint(w, TRUE);
            } else if constexpr (std::is_same_v<P, pet::Decoraciones>) {
                gtk_window_set_decorated(w, p.activas ? TRUE : FALSE);
            } else if constexpr (std::is_same_v<P, pet::FijarTema>) {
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
            } else if constexpr (std::is_same_v<P, pet::OcultarMenu>) {
                v.menu_oculto = true;
                if (v.barra_menu != nullptr) gtk_widget_hide(v.barra_menu);
            } else if constexpr (std::is_same_v<P, pet::Zoom>) {
                if (!(p.factor > 0) || !std::isfinite(p.factor)) {
                    return std::unexpected(std::string("invalid zoom factor"));
                }
                webkit_web_view_set_zoom_level(v.web, p.factor);
            } else if constexpr (std::is_same_v<P, pet::Navegar>) {
                relevar_si_colgado(v);
                webkit_web_view_load_uri(v.web, p.direccion.c_str());
            } else if constexpr (std::is_same_v<P, pet::Recargar>) {
                relevar_si_colgado(v);
                webkit_web_view_reload(v.web);
            } else if constexpr (std::is_same_v<P, pet::Evaluar>) {
                webkit_web_view_evaluate_javascript(v.web, p.script.c_str(), -1, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
            } else if constexpr (std::is_same_v<P, pet::IconoSuperpuesto>) {
                // Linux task bars have no overlay icon; nothing to draw.
            } else if constexpr (std::is_same_v<P, pet::QuitarEfectos>) {
                // No backdrop effect is ever applied here.
            } else if constexpr (std::is_same_v<P, pet::ColorFondo>) {
                fijar_color_ventana(v, p.color);
            } else if constexpr (std::is_same_v<P, pet::ColorFondoWebview>) {
                fijar_color_web(v, p.color);
            } else if constexpr (std::is_same_v<P, pet::MenuEmergente>) {
                return menu_emergente(v, p);
            } else if constexpr (std::is_same_v<P, pet::EmpezarArrastre>) {
                return empezar_arrastre(v);
            } else if constexpr (std::is_same_v<P, pet::AlternarMaximizado>) {
                const bool maximizar = !en_estado(v, GDK_WINDOW_STATE_MAXIMIZED);
                esperar_estado(v, GDK_WINDOW_STATE_MAXIMIZED, maximizar);
                if (maximizar) {
                    gtk_window_maximize(w);
                } else {
                    gtk_window_unmaximize(w);
                }
            }
            return {};
        },
        peticion);
}

// ---- Queries -----------------------------------------------------------------------------------

armazon::Monitor monitor_de(GdkMonitor* m) {
    const int s = gdk_monitor_get_scale_factor(m);
    GdkRectangle g{};
    GdkRectangle t{};
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &t);
    armazon::Monitor r;
    if (const char* modelo = gdk_monitor_get_model(m)) r.nombre = modelo;
    r.posicion = {g.x * s, g.y * s};
    r.tamano = {static_cast<std::uint32_t>(g.width * s), static_cast<std::uint32_t>(g.height * s)};
    r.posicion_trabajo = {t.x * s, t.y * s};
    r.tamano_trabajo = {static_cast<std::uint32_t>(t.width * s),
                        static_cast<std::uint32_t>(t.height * s)};
    r.escala = s;
    return r;
}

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
            return std::string(t != nullptr ? t : "");
        }
    }
    return std::unexpected(std::string("unknown query"));
}

}  // namespace tirk::gtk

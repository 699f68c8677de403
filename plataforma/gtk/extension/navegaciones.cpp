// The web process extension's second job, beside the page bridge (extension.cpp): the top's
// navigations (arriba.hpp), which the view's navigation action cannot tell from a frame's. The
// view names each navigation action it answers just before its answer (`nombrar`); a top document
// that starts to leave for one it let go without knowing whose it is asks the view to stay
// (`vigilar`), before the page hears of it, and the view judges it there. Only the view's word
// lets a request of the top go: one it named let in, one it let in as the top left (kDejar), one
// sent again here at its word (`relanzar`). Any other, to another origin than the top document's
// (from a document the engine asks nothing as it leaves: one no one has used, one with no body, a
// sandboxed one), is stopped here as it leaves (`sale_arriba`), judged by the view as its load
// fails, and sent again by the page if the view lets it in.

#include "plataforma/gtk/extension/navegaciones.hpp"

#include <cstring>
#include <string_view>
#include <utility>

namespace tirk::extension {

namespace {

std::string g_marca_juzgada;

constexpr gint64 kVigenciaNombre = 250 * G_TIME_SPAN_MILLISECOND;

void olvidar_nombre(Navegacion& n) {
    n.nombre = arriba::Nombre::Nada;
    n.nombrada_uri.clear();
}

// salir(): the top document is leaving (its trusted beforeunload, heard before any listener of the
// page's). It leaves for the navigation the view named last: the web process takes in the name
// just before the view's answer, and the top leaves as it takes in the answer. Where that one is
// to be judged, the text the document asks to stay with names it (and the top's step, for sending
// it again), and the view judges it there. The engine asks the view only where it asks anything
// (a page the user has used, with a body, not sandboxed); so nothing here lets the navigation's
// request go: only the view's word does. For any other leave, nothing: the page's own listeners
// hear it as ever.
char* salir(gpointer datos) {
    Navegacion* n = navegacion_de(*static_cast<const guint64*>(datos));
    if (n == nullptr || n->nombre != arriba::Nombre::Sospechosa) return nullptr;
    const arriba::Salida salida{n->nombrada, n->paso};
    // A leave that no answer brought (the name lapsed) is the page's own.
    const bool vigente = g_get_monotonic_time() - n->nombrada_desde <= kVigenciaNombre;
    olvidar_nombre(*n);
    if (!vigente) return nullptr;
    return g_strdup(arriba::texto_de_salida(g_marca_juzgada, salida).c_str());
}

void soltar_id(gpointer d) { delete static_cast<guint64*>(d); }

// Every top document's leave is heard first here: the listener goes in as the document's global
// is made, before any script of the page, so the page's listeners come after it, and what it
// uses is the engine's own, taken before the page could replace any of it. When the leave is for
// a navigation the view may refuse, no listener of the page hears it, and the engine asks the
// view whether to stay before it has stopped anything of the document: the page notices nothing
// of a navigation refused there. A page that writes itself anew (document.open) loses every
// listener of its window: the function this returns puts the same one back (adding it again
// where it still is does nothing), and is called as each navigation to judge is named, so it is
// there whenever a leave is to be judged. A capturing listener at its target comes before the
// others there, whenever it was added.
constexpr const char* kVigilante = R"JS((salir) => {
  const aplicar = Reflect.apply;
  const escuchar = EventTarget.prototype.addEventListener;
  const ventana = window;
  const parar = Event.prototype.stopImmediatePropagation;
  const impedir = Event.prototype.preventDefault;
  const poner = Object.getOwnPropertyDescriptor(BeforeUnloadEvent.prototype, 'returnValue').set;
  const oyente = (e) => {
    if (!e.isTrusted) return;
    const texto = salir();
    if (typeof texto !== 'string') return;
    aplicar(parar, e, []);
    aplicar(impedir, e, []);
    aplicar(poner, e, [texto]);
  };
  const vigilar = () => { aplicar(escuchar, ventana, ['beforeunload', oyente, true]); };
  vigilar();
  return vigilar;
})JS";

void volver_a_vigilar(Navegacion& n) {
    if (n.vigilante == nullptr) return;
    const Propio<JSCValue> r(jsc_value_function_call(n.vigilante.get(), G_TYPE_NONE));
    avisar_excepcion(jsc_value_get_context(n.vigilante.get()));
}

// The view let in a navigation of the top that was stopped at its step `paso`: the page sends it
// again, unless the top has moved on since. Through the page's own Location, whose methods a page
// can neither replace nor hide.
void relanzar(WebKitWebPage* pagina, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(arriba::kFormaRelanzar))) return;
    guint64 paso = 0;
    const char* uri = nullptr;
    g_variant_get(parametros, "(t&s)", &paso, &uri);
    Navegacion* n = navegacion_de(webkit_web_page_get_id(pagina));
    if (n == nullptr || n->paso != paso) return;
    // Deprecated for the frames of other processes a page may one day have; the top frame of a
    // page is always in its own.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* principal = webkit_web_page_get_main_frame(pagina);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(principal));
    const Propio<JSCValue> global(jsc_context_get_global_object(contexto.get()));
    const Propio<JSCValue> lugar(jsc_value_object_get_property(global.get(), "location"));
    if (lugar == nullptr || !jsc_value_is_object(lugar.get())) return;
    n->dejar = uri;
    const Propio<JSCValue> r(
        jsc_value_object_invoke_method(lugar.get(), "assign", G_TYPE_STRING, uri, G_TYPE_NONE));
    if (JSCException* e = jsc_context_get_exception(contexto.get())) {
        g_warning("armazon: a navigation let in could not be sent again: %s",
                  jsc_exception_get_message(e));
        jsc_context_clear_exception(contexto.get());
        n->dejar.clear();
    }
}

// The view names the navigation it is about to answer.
void nombrar(WebKitWebPage* pagina, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(arriba::kFormaNombrar))) return;
    Navegacion* n = navegacion_de(webkit_web_page_get_id(pagina));
    if (n == nullptr) return;
    guint64 numero = 0;
    guchar nombre = 0;
    const char* uri = nullptr;
    g_variant_get(parametros, "(ty&s)", &numero, &nombre, &uri);
    using arriba::Nombre;
    n->nombre = nombre == static_cast<guchar>(Nombre::Dejada)       ? Nombre::Dejada
                : nombre == static_cast<guchar>(Nombre::Sospechosa) ? Nombre::Sospechosa
                                                                    : Nombre::Nada;
    n->nombrada = numero;
    n->nombrada_uri = uri;
    n->nombrada_desde = g_get_monotonic_time();
    if (n->nombre == Nombre::Dejada) n->dejar = uri;
    if (n->nombre == Nombre::Sospechosa) volver_a_vigilar(*n);
}

// The view let in the navigation the top is leaving for: its request goes as it is.
void dejar(WebKitWebPage* pagina, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(arriba::kFormaDejar))) return;
    const char* uri = nullptr;
    g_variant_get(parametros, "(&s)", &uri);
    if (Navegacion* n = navegacion_de(webkit_web_page_get_id(pagina))) n->dejar = uri;
}

// The origin of a web address as the engine writes a document's: the scheme, the host and a port
// other than the scheme's own. Empty for one that cannot be read, which then matches no document.
std::string origen_de(const char* uri) {
    GUri* u = g_uri_parse(uri, G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
    if (u == nullptr) return {};
    std::string origen;
    if (const char* host = g_uri_get_host(u); host != nullptr && *host != '\0') {
        const CadenaPropia minusculas(g_ascii_strdown(host, -1));
        const bool v6 = std::strchr(host, ':') != nullptr;
        origen = std::string(g_uri_get_scheme(u)) + "://" + (v6 ? "[" : "") + minusculas.get() +
                 (v6 ? "]" : "");
        if (g_uri_get_port(u) > 0) origen += ":" + std::to_string(g_uri_get_port(u));
    }
    g_uri_unref(u);
    return origen;
}

std::string_view sin_fragmento(const char* uri) {
    const std::string_view v(uri);
    return v.substr(0, v.find('#'));
}

}  // namespace

void conocer_marca(const char* marca) { g_marca_juzgada = marca; }

// A navigation stopped before is no longer the page's to send again.
void se_mueve(Navegacion& n) {
    ++n.paso;
    n.dejar.clear();
    olvidar_nombre(n);
}

void vigilar(WebKitWebPage* pagina, Navegacion& n, JSCContext* contexto) {
    n.vigilante.reset();
    const Propio<JSCValue> fabrica(jsc_context_evaluate(contexto, kVigilante, -1));
    if (fabrica != nullptr && jsc_value_is_function(fabrica.get())) {
        const Propio<JSCValue> nativo(jsc_value_new_function(
            contexto, nullptr, G_CALLBACK(salir), new guint64(webkit_web_page_get_id(pagina)),
            soltar_id, G_TYPE_STRING, 0));
        Propio<JSCValue> vigilante(
            jsc_value_function_call(fabrica.get(), JSC_TYPE_VALUE, nativo.get(), G_TYPE_NONE));
        if (vigilante != nullptr && jsc_value_is_function(vigilante.get()))
            n.vigilante = std::move(vigilante);
    }
    avisar_excepcion(contexto);
}

bool atender_arriba(WebKitWebPage* pagina, WebKitUserMessage* mensaje) {
    const char* nombre = webkit_user_message_get_name(mensaje);
    if (g_strcmp0(nombre, arriba::kNombrar) == 0) {
        if (GVariant* parametros = webkit_user_message_get_parameters(mensaje)) {
            nombrar(pagina, parametros);
        }
        return true;
    }
    if (g_strcmp0(nombre, arriba::kDejar) == 0) {
        if (GVariant* parametros = webkit_user_message_get_parameters(mensaje)) {
            dejar(pagina, parametros);
        }
        return true;
    }
    if (g_strcmp0(nombre, arriba::kRelanzar) == 0) {
        if (GVariant* parametros = webkit_user_message_get_parameters(mensaje)) {
            relanzar(pagina, parametros);
        }
        return true;
    }
    return false;
}

// Every request of the page passes here as it is about to leave. The main frame's own (the
// address WebKit has just made the page's, as the main frame starts to load it) that goes to the
// network is the top's navigation, which the view has not judged unless it says so: the view's
// navigation action cannot tell it from a frame's, and lets both go. One to another origin than
// the top document's own is turned into an address that nothing serves, carrying where it was
// going and the step it was stopped at; the view judges that one as its load fails, and sends
// back one it lets in (relanzar). One to the document's own origin stays a page of the window
// and is judged at its response. What a page does cannot change any of this:
// which frame loads is the engine's, and a navigation carries no header a page chose. Frames'
// requests, subresources and redirects (judged by the view as they come) pass untouched.
bool sale_arriba(WebKitWebPage* pagina, Navegacion& n, const std::string& origen,
                 WebKitURIRequest* pedido, WebKitURIResponse* redirigida) {
    SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(pedido);
    // The view's mark leaves with no request, and only its own loads of the top can carry its
    // value.
    if (const char* marca = cabeceras != nullptr
                                ? soup_message_headers_get_one(cabeceras, arriba::kCabeceraJuzgada)
                                : nullptr) {
        const bool propia =
            redirigida == nullptr && !g_marca_juzgada.empty() && g_marca_juzgada == marca;
        soup_message_headers_remove(cabeceras, arriba::kCabeceraJuzgada);
        if (propia) {
            se_mueve(n);
            return true;
        }
    }
    if (redirigida != nullptr) return false;
    const char* uri = webkit_uri_request_get_uri(pedido);
    // The navigation the view let go unknown leaves as a request: a frame's (the top's leaves
    // only after its document was asked), so no leave of the top is for it any more.
    if (n.nombre == arriba::Nombre::Sospechosa && uri != nullptr && n.nombrada_uri == uri) {
        olvidar_nombre(n);
    }
    const char* de_la_pagina = webkit_web_page_get_uri(pagina);
    if (uri == nullptr || de_la_pagina == nullptr ||
        sin_fragmento(uri) != sin_fragmento(de_la_pagina)) {
        return false;
    }
    // Where the engine says what the request is for, a frame's is never the top's.
    if (const char* destino = cabeceras != nullptr
                                  ? soup_message_headers_get_one(cabeceras, "Sec-Fetch-Dest")
                                  : nullptr;
        destino != nullptr && std::strcmp(destino, "document") != 0) {
        return false;
    }
    const bool dejada = !n.dejar.empty() && n.dejar == uri;
    se_mueve(n);
    if (dejada || !arriba::va_a_la_red(uri) || (!origen.empty() && origen == origen_de(uri))) {
        return true;
    }
    webkit_uri_request_set_uri(
        pedido, arriba::direccion_detenida(n.paso, webkit_uri_request_get_http_method(pedido), uri)
                    .c_str());
    return false;
}

}  // namespace tirk::extension

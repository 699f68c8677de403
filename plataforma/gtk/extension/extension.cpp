// The page bridge inside the web process: a loadable module that WebKit opens in every web
// process of the program. Its header may not meet webkit2.h, so this file is alone in its module
// and shares only the wire's words (marcas_puente.hpp) with the view's side.
//
// In the top frame only, each document the top loads gets window.__ARMAZON__ from pagina.js,
// before any script of the page runs (one that a javascript: address writes over the page gets
// none). A call goes to the view as a user message carrying the document's number and the
// document's own address and origin; its reply is the answer, handed to the very document that
// called. Events come from the view as user messages on the same connection,
// stamped with the document the view last heard greet; one stamped for another document is
// dropped, so a new document never hears its predecessor's.
//
// Nothing here holds a JavaScript value of a document beyond a call in flight, except the event
// entry and the global of the document now speaking: a document's values never keep themselves
// alive through the native side.
//
// Its second job, the top's navigations, is navegaciones.cpp's: the bridge hands it the page's
// signals and keeps its state of each page beside its own.
//
// A call is the top document's whoever makes it: the native entry runs in the context of the
// document it was given to (JavaScriptCore names that one as the current context even when a
// frame holds the function), and nothing of the engine tells which document's script called. Any
// document that may script the top may therefore use its bridge, so none of another origin may:
// the top's document.domain can never be written (its setter does nothing, as in a browser that
// keeps each origin to itself), so no document, whatever it writes of its own, matches it but one
// of its very origin. Such a document, a frame or a window of the top's own origin, could load
// itself at the top, where the filter lets that origin in, and get the same grants there: it
// gains nothing through the top. Only the program's own windows get a bridge, never one a page
// opened (see es_del_programa).

#include <gio/gio.h>
#include <jsc/jsc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/gtk/extension/encargos.hpp"
#include "plataforma/gtk/extension/navegaciones.hpp"
#include "plataforma/gtk/extension/propios.hpp"

// The page script, packed in beside this file (see plataforma/CMakeLists.txt).
extern "C" const char tirk_extension_pagina_js[];
extern "C" const char tirk_extension_pagina_js_fin[];

namespace {

namespace marcas = tirk::marcas;
using tirk::extension::CadenaPropia;
using tirk::extension::conectar;
using tirk::extension::ErrorPropio;
using tirk::extension::Navegacion;
using tirk::extension::Propio;
using tirk::extension::tomar;

// The main thread of the web process is the only one that runs any of this.
struct Pagina {
    std::uint64_t ultimo = 0;    // the number given to the page's latest document
    std::uint64_t hablando = 0;  // the document that greeted last
    bool instalado = false;      // whether the top document now loading got its bridge
    // Whether the page was opened by another (window.open), as the engine made it: a window a
    // page opened shares its opener's content manager, its channel too, and gets no bridge.
    bool abierta = false;
    Navegacion navegacion;    // the top's (navegaciones.hpp)
    Propio<JSCValue> avisar;  // its event entry
    // The latest document's own address and origin, read from it when the bridge was installed
    // there, before any script of the document could run. Together they are who calls: the
    // address alone does not say whose a document is (a sandboxed page keeps its server's
    // address with an origin of its own).
    std::string direccion;
    std::string origen;
    // The global the bridge went into: a document the top's own script writes over itself
    // (document.open) keeps it, and its bridge with it.
    Propio<JSCValue> global;
};

std::map<guint64, Pagina>& paginas() {
    static auto* p = new std::map<guint64, Pagina>();
    return *p;
}

WebKitWebExtension* g_extension = nullptr;
// Documents are numbered from a random start of this process's own: after a process swap, the
// view may still stamp an event with a number of the process before, which must name no document
// here.
std::uint64_t g_primer_numero = 0;

// What the native functions of one document know of it: plain numbers, no references.
struct Documento {
    guint64 pagina;
    std::uint64_t numero;
};

// One call in flight: the answer goes to the document that called, through its own answerer.
struct EnVuelo {
    Propio<JSCValue> responder;
    double id;
};

std::string error_de(const char* texto) { return std::string(1, marcas::kError) + texto; }

void al_responder(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
    const std::unique_ptr<EnVuelo> vuelo(static_cast<EnVuelo*>(datos));
    GError* crudo = nullptr;
    const Propio<WebKitUserMessage> respuesta(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(fuente), resultado, &crudo));
    const ErrorPropio error(crudo);
    // The answer's text goes to the page straight from the message, which outlives the call.
    const char* texto = nullptr;
    std::string fallo;
    if (respuesta != nullptr) {
        GVariant* p = webkit_user_message_get_parameters(respuesta.get());
        if (p != nullptr && g_variant_is_of_type(p, G_VARIANT_TYPE(marcas::kFormaRespuesta))) {
            texto = g_variant_get_string(p, nullptr);
        } else {
            fallo = error_de("invalid IPC answer");
        }
    } else {
        // The view let the call go unanswered (a window closing): the page hears so rather than
        // wait for ever.
        fallo = error_de(error != nullptr ? error->message : "");
    }
    const Propio<JSCValue> r(
        jsc_value_function_call(vuelo->responder.get(), G_TYPE_DOUBLE, vuelo->id, G_TYPE_STRING,
                                texto != nullptr ? texto : fallo.c_str(), G_TYPE_NONE));
}

JSCValue* argumento(GPtrArray* argumentos, guint i) {
    return static_cast<JSCValue*>(g_ptr_array_index(argumentos, i));
}

// enviar(id, comando, argumentos, cabeceras, responder). A function of fixed parameters, not a
// variadic one: JavaScriptCore hands the texts over as they are (coercing what is not a text, as
// JavaScript would) without first wrapping each argument in an object of its own and an array,
// which cost about 2 us a call of the 4 the native entry took.
void enviar(double id, const char* comando, const char* argumentos, const char* cabeceras,
            JSCValue* responder, gpointer datos) {
    const auto* doc = static_cast<const Documento*>(datos);
    if (g_extension == nullptr || responder == nullptr || !jsc_value_is_function(responder)) return;
    WebKitWebPage* pagina = webkit_web_extension_get_page(g_extension, doc->pagina);
    auto p = paginas().find(doc->pagina);
    if (pagina == nullptr || p == paginas().end()) return;
    // A document that is no longer the top frame's (a page kept alive by another window's
    // reference to its functions) speaks for nobody.
    if (p->second.ultimo != doc->numero) {
        const Propio<JSCValue> r(
            jsc_value_function_call(responder, G_TYPE_DOUBLE, id, G_TYPE_STRING,
                                    error_de(marcas::kDocumentoAjeno).c_str(), G_TYPE_NONE));
        return;
    }
    auto texto = [](const char* t) { return t != nullptr ? t : ""; };
    WebKitUserMessage* mensaje = webkit_user_message_new(
        marcas::kLlamada, g_variant_new(marcas::kFormaLlamada, static_cast<guint64>(doc->numero),
                                        p->second.direccion.c_str(), p->second.origen.c_str(),
                                        texto(comando), texto(argumentos), texto(cabeceras)));
    auto* vuelo = new EnVuelo{tomar(responder), id};
    webkit_web_page_send_message_to_view(pagina, mensaje, nullptr, al_responder, vuelo);
}

// saludar(avisar)
void saludar(GPtrArray* argumentos, gpointer datos) {
    const auto* doc = static_cast<const Documento*>(datos);
    if (argumentos->len != 1 || g_extension == nullptr) return;
    WebKitWebPage* pagina = webkit_web_extension_get_page(g_extension, doc->pagina);
    JSCValue* avisar = argumento(argumentos, 0);
    if (pagina == nullptr || !jsc_value_is_function(avisar)) return;
    Pagina& p = paginas()[doc->pagina];
    p.avisar = tomar(avisar);
    p.hablando = doc->numero;
    webkit_web_page_send_message_to_view(
        pagina,
        webkit_user_message_new(
            marcas::kSaludo, g_variant_new(marcas::kFormaSaludo, static_cast<guint64>(doc->numero),
                                           p.direccion.c_str())),
        nullptr, nullptr, nullptr);
}

void soltar_documento(gpointer d) { delete static_cast<Documento*>(d); }

// The address a document is judged by: its own, read from the document before any of its scripts
// has run, so nothing of the page stands between. What WebKit gives as the frame's address
// (webkit_frame_get_uri) names the loader's request, and a document can replace another without
// a load of its own: a javascript: address writes its result over the page, inheriting that
// page's address and origin, while the frame may still name a navigation that was stopped on
// its way (a 204 answer, window.stop(), a refused response). Later moves within the document
// (history.pushState) change its path, never its origin, which is all a grant looks at.
std::string texto_de(JSCValue* objeto, const char* propiedad) {
    if (objeto == nullptr || !jsc_value_is_object(objeto)) return {};
    const Propio<JSCValue> v(jsc_value_object_get_property(objeto, propiedad));
    if (v == nullptr || !jsc_value_is_string(v.get())) return {};
    const CadenaPropia texto(jsc_value_to_string(v.get()));
    return texto != nullptr ? texto.get() : "";
}

std::string direccion_del_documento(JSCContext* contexto) {
    const Propio<JSCValue> global(jsc_context_get_global_object(contexto));
    const Propio<JSCValue> documento(jsc_value_object_get_property(global.get(), "document"));
    return texto_de(documento.get(), "URL");
}

// The document's origin as the engine serializes it ("null" when it is opaque: a sandbox without
// allow-same-origin, a data: document); empty where none can be read. The program grants
// nothing to a call whose origin is not its address's own.
std::string origen_del_documento(JSCContext* contexto) {
    const Propio<JSCValue> global(jsc_context_get_global_object(contexto));
    return texto_de(global.get(), "origin");
}

// A new top document: until it greets, it hears nothing, nobody hears what was meant for the one
// before, and what that one's functions send speaks for nobody. Returns the new one's number.
std::uint64_t nadie_habla(Pagina& p) {
    if (p.ultimo == 0) p.ultimo = g_primer_numero;
    tirk::extension::se_mueve(p.navegacion);
    p.avisar.reset();
    p.global.reset();
    p.hablando = 0;
    return ++p.ultimo;
}

void instalar(WebKitWebPage* pagina, JSCContext* contexto) {
    const guint64 pagina_id = webkit_web_page_get_id(pagina);
    Pagina& p = paginas()[pagina_id];
    const Documento doc{pagina_id, nadie_habla(p)};
    p.instalado = true;
    p.direccion = direccion_del_documento(contexto);
    p.origen = origen_del_documento(contexto);
    p.global.reset(jsc_context_get_global_object(contexto));

    const Propio<JSCValue> fabrica(jsc_context_evaluate_with_source_uri(
        contexto, tirk_extension_pagina_js, tirk_extension_pagina_js_fin - tirk_extension_pagina_js,
        "armazon://puente/pagina.js", 1));
    const Propio<JSCValue> nativo_enviar(jsc_value_new_function(
        contexto, nullptr, G_CALLBACK(enviar), new Documento(doc), soltar_documento, G_TYPE_NONE, 5,
        G_TYPE_DOUBLE, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE));
    const Propio<JSCValue> nativo_saludar(jsc_value_new_function_variadic(
        contexto, nullptr, G_CALLBACK(saludar), new Documento(doc), soltar_documento, G_TYPE_NONE));
    const Propio<JSCValue> m(jsc_value_new_object(contexto, nullptr, nullptr));
    const std::pair<const char*, char> lista[] = {{"cuerpo", marcas::kCuerpo},
                                                  {"json", marcas::kJson},
                                                  {"bytes", marcas::kBytes},
                                                  {"error", marcas::kError}};
    for (const auto& [nombre, c] : lista) {
        const char texto[2] = {c, '\0'};
        const Propio<JSCValue> v(jsc_value_new_string(contexto, texto));
        jsc_value_object_set_property(m.get(), nombre, v.get());
    }
    const Propio<JSCValue> hecho(fabrica != nullptr && jsc_value_is_function(fabrica.get())
                                     ? jsc_value_function_call(fabrica.get(), JSC_TYPE_VALUE,
                                                               nativo_enviar.get(), JSC_TYPE_VALUE,
                                                               nativo_saludar.get(), JSC_TYPE_VALUE,
                                                               m.get(), G_TYPE_NONE)
                                     : nullptr);
    const Propio<JSCValue> api(hecho != nullptr && jsc_value_is_object(hecho.get())
                                   ? jsc_value_object_get_property(hecho.get(), "api")
                                   : nullptr);
    if (api == nullptr || !jsc_value_is_object(api.get())) {
        JSCException* e = jsc_context_get_exception(contexto);
        g_warning("armazon: the page bridge could not be installed: %s",
                  e != nullptr ? jsc_exception_get_message(e) : "?");
        return;
    }
    const Propio<JSCValue> ventana(jsc_context_get_global_object(contexto));
    // Neither writable nor configurable nor enumerable: the page can neither replace the API
    // nor define the property again.
    jsc_value_object_define_property_data(ventana.get(), marcas::kApi,
                                          static_cast<JSCValuePropertyFlags>(0), api.get());
}

// The top document of a window, in the page's own world as its global is made, before any script
// of the document runs (nothing of the page can have touched what it reads). A window a page
// opened gets no bridge (see es_del_programa): false. Otherwise its document.domain's setter does
// nothing and cannot be put back, so its origin-domain stays its origin and a document of another
// origin, which may relax its own, never matches it. Another document cannot lend it the engine's
// setter either: only one of the top's very origin can reach the top to call one on it. No world
// of our own is held for this: every world held costs each frame of the page a global of its own.
constexpr const char* kPuedeTenerPuente = R"JS((() => {
  const d = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
  if (d && d.configurable) {
    Object.defineProperty(Document.prototype, 'domain', {
      get: d.get, set: function domain(_) {}, enumerable: d.enumerable, configurable: false,
    });
  }
  return true;
})())JS";

bool evaluar(JSCContext* contexto, const char* fuente) {
    const Propio<JSCValue> r(jsc_context_evaluate(contexto, fuente, -1));
    if (tirk::extension::avisar_excepcion(contexto)) return false;
    return r != nullptr && jsc_value_to_boolean(r.get()) != FALSE;
}

// Whether the top frame's page is one of the program's own windows with a bridge: the view says
// so by the channel it registers for those alone (marcas::kCanalPuente), read in the page's world
// as the top document's global is made, before any script of the page could run. A window a page
// opened has none; neither its opener nor its name, which a page can change (window.open into
// itself makes a window its own opener), says anything of it.
const std::string& es_del_programa() {
    static const std::string mira = std::string(
                                        "(() => { const c = window.webkit && "
                                        "window.webkit.messageHandlers; return !!c && c['") +
                                    marcas::kCanalPuente + "'] !== undefined; })()";
    return mira;
}

// How the extension hears a top document's global being made. WebKit tells a script world's
// window-object-cleared only by making that world's global in every frame of every page for as
// long as the world has a handle in the extension, and the default world's handle, once taken,
// lives as long as the process: it made each frame of a page cost a global of its own, most of
// what a frame that never runs a script costs. So the extension holds a world of its own only
// while a page of its process is about to get a new top document (from the page's creation, or
// from a main frame's request that leaves, until that document's global is made) and lets it go
// at once; the bridge itself goes into the page's world, reached through the frame, which takes
// no handle of that world. A top document made without a request (a javascript: address's text
// written over the page) gets no bridge: it can call nothing.
struct Oido {
    std::set<guint64> esperan;        // pages whose next top document is still to come
    Propio<WebKitScriptWorld> mundo;  // while any page waits
};

Oido& oido() {
    static auto* o = new Oido();
    return *o;
}

void al_limpiar_ventana(WebKitScriptWorld* mundo, WebKitWebPage* pagina, WebKitFrame* marco,
                        gpointer);

void esperar(WebKitWebPage* pagina) {
    Oido& o = oido();
    o.esperan.insert(webkit_web_page_get_id(pagina));
    if (o.mundo != nullptr) return;
    o.mundo.reset(webkit_script_world_new());
    conectar(o.mundo.get(), "window-object-cleared", G_CALLBACK(al_limpiar_ventana), nullptr);
}

// The world's last handle may go inside its own signal: GLib holds the instance for the emission.
void dejar_de_esperar(guint64 pagina) {
    Oido& o = oido();
    o.esperan.erase(pagina);
    if (!o.esperan.empty() || o.mundo == nullptr) return;
    o.mundo.reset();
}

void al_limpiar_ventana(WebKitScriptWorld*, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
    if (webkit_frame_is_main_frame(marco) == FALSE) return;
    dejar_de_esperar(webkit_web_page_get_id(pagina));
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(marco));
    tirk::extension::vigilar(pagina, paginas()[webkit_web_page_get_id(pagina)].navegacion,
                             contexto.get());
    if (!paginas()[webkit_web_page_get_id(pagina)].abierta &&
        evaluar(contexto.get(), es_del_programa().c_str()) &&
        evaluar(contexto.get(), kPuedeTenerPuente))
        instalar(pagina, contexto.get());
}

gboolean al_mensaje(WebKitWebPage* pagina, WebKitUserMessage* mensaje, gpointer) {
    if (tirk::extension::atender_encargo(pagina, mensaje)) return TRUE;
    if (tirk::extension::atender_arriba(pagina, mensaje)) return TRUE;
    if (g_strcmp0(webkit_user_message_get_name(mensaje), marcas::kEvento) != 0) return FALSE;
    GVariant* parametros = webkit_user_message_get_parameters(mensaje);
    if (parametros == nullptr ||
        !g_variant_is_of_type(parametros, G_VARIANT_TYPE(marcas::kFormaEvento))) {
        return TRUE;
    }
    guint64 numero = 0;
    const char* texto = nullptr;
    g_variant_get(parametros, "(t&s)", &numero, &texto);
    auto it = paginas().find(webkit_web_page_get_id(pagina));
    if (it == paginas().end() || it->second.hablando != numero || it->second.avisar == nullptr) {
        return TRUE;
    }
    const Propio<JSCValue> r(
        jsc_value_function_call(it->second.avisar.get(), G_TYPE_STRING, texto, G_TYPE_NONE));
    return TRUE;
}

// Every request of the page passes here as it is about to leave: the top's own that leaves as it
// was asked (see navegaciones.cpp) brings a new top document.
gboolean al_pedir(WebKitWebPage* pagina, WebKitURIRequest* pedido, WebKitURIResponse* redirigida,
                  gpointer) {
    Pagina& p = paginas()[webkit_web_page_get_id(pagina)];
    if (tirk::extension::sale_arriba(pagina, p.navegacion, p.origen, pedido, redirigida)) {
        esperar(pagina);
    }
    return FALSE;
}

// Whether the top's document is still the one in the global the bridge went into: the page's own
// script wrote it anew (document.open). A javascript: address's text gets a global of its own.
bool se_reescribio(WebKitWebPage* pagina, const Pagina& p) {
    if (p.global == nullptr) return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* marco = webkit_web_page_get_main_frame(pagina);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(marco));
    const Propio<JSCValue> global(jsc_context_get_global_object(contexto.get()));
    return global.get() == p.global.get();
}

// The top document has been read. One that got no bridge replaced the page's without the engine
// telling: a javascript: address's text written over it. Its predecessor is gone all the same.
void al_cargar_documento(WebKitWebPage* pagina, gpointer) {
    auto p = paginas().find(webkit_web_page_get_id(pagina));
    if (p == paginas().end()) return;
    if (!p->second.instalado && !se_reescribio(pagina, p->second)) nadie_habla(p->second);
    p->second.instalado = false;
}

void al_cerrar_pagina(gpointer datos, GObject*) {
    const auto id = static_cast<guint64>(reinterpret_cast<guintptr>(datos));
    dejar_de_esperar(id);
    paginas().erase(id);
}

void al_crear_pagina(WebKitWebExtension*, WebKitWebPage* pagina, gpointer) {
    conectar(pagina, "user-message-received", G_CALLBACK(al_mensaje), nullptr);
    conectar(pagina, "send-request", G_CALLBACK(al_pedir), nullptr);
    conectar(pagina, "document-loaded", G_CALLBACK(al_cargar_documento), nullptr);
    esperar(pagina);
    const auto id = static_cast<guintptr>(webkit_web_page_get_id(pagina));
    g_object_weak_ref(G_OBJECT(pagina), al_cerrar_pagina, reinterpret_cast<gpointer>(id));
    // Read as the engine makes the page, before anything of any page has run in it: what a page
    // later does to its opener, or to another window's, changes nothing here. A page never has
    // an opener in a process it was moved to.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* principal = webkit_web_page_get_main_frame(pagina);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(principal));
    paginas()[id].abierta = !evaluar(contexto.get(), "window.opener === null");
}

}  // namespace

// What navegaciones.cpp takes from the bridge.
namespace tirk::extension {

Navegacion* navegacion_de(guint64 pagina) {
    auto p = paginas().find(pagina);
    return p != paginas().end() ? &p->second.navegacion : nullptr;
}

// Says whether the script threw, and clears it.
bool avisar_excepcion(JSCContext* contexto) {
    JSCException* e = jsc_context_get_exception(contexto);
    if (e == nullptr) return false;
    g_warning("armazon: %s", jsc_exception_get_message(e));
    jsc_context_clear_exception(contexto);
    return true;
}

}  // namespace tirk::extension

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* datos) {
    g_extension = extension;
    if (datos != nullptr &&
        g_variant_is_of_type(const_cast<GVariant*>(datos), G_VARIANT_TYPE_STRING)) {
        tirk::extension::conocer_marca(g_variant_get_string(const_cast<GVariant*>(datos), nullptr));
    }
    g_primer_numero = static_cast<std::uint64_t>(g_random_int()) << 32;
    conectar(extension, "page-created", G_CALLBACK(al_crear_pagina), nullptr);
}

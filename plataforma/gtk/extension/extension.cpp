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
// Its second job is the top's navigations (arriba.hpp), which the view's navigation action cannot
// tell from a frame's. The view names each navigation action it answers just before its answer
// (`nombrar`); a top document that starts to leave for one it let go without knowing whose it
// is asks the view to stay (`vigilar`), before the page hears of it, and the view judges it
// there. Only the view's word lets a request of the top go: one it named let in, one it let in
// as the top left (kDejar), one sent again here at its word (`relanzar`). Any other, to another
// origin than the top document's (from a document the engine asks nothing as it leaves: one no
// one has used, one with no body, a sandboxed one), is stopped here as it leaves (`al_pedir`),
// judged by the view as its load fails, and sent again by the page if the view lets it in.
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
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/gtk/extension/arriba.hpp"
#include "plataforma/gtk/extension/encargos.hpp"
#include "plataforma/gtk/extension/propios.hpp"

// The page script, packed in beside this file (see plataforma/CMakeLists.txt).
extern "C" const char tirk_extension_pagina_js[];
extern "C" const char tirk_extension_pagina_js_fin[];

namespace {

namespace marcas = tirk::marcas;
using tirk::extension::CadenaPropia;
using tirk::extension::conectar;
using tirk::extension::ErrorPropio;
using tirk::extension::Propio;
using tirk::extension::tomar;

// The top's navigations as the web process sees them (see arriba.hpp).
struct Navegacion {
    std::uint64_t paso = 0;  // the top's moves
    std::string dejar;       // a navigation the view let in: its request goes
    // What the view named last as it answered a navigation (see arriba::Nombre): its number, its
    // kind and address, and when (monotonic, us); until the top leaves for it, a request for it
    // leaves, or the top moves on.
    std::uint64_t nombrada = 0;
    tirk::arriba::Nombre nombre = tirk::arriba::Nombre::Nada;
    std::string nombrada_uri;
    gint64 nombrada_desde = 0;
    // Puts the top document's leave listener back (see vigilar): the page's own document.open()
    // takes every listener of the window away.
    Propio<JSCValue> vigilante;
};

// The main thread of the web process is the only one that runs any of this.
struct Pagina {
    std::uint64_t ultimo = 0;    // the number given to the page's latest document
    std::uint64_t hablando = 0;  // the document that greeted last
    bool instalado = false;      // whether the top document now loading got its bridge
    // Whether the page was opened by another (window.open), as the engine made it: a window a
    // page opened shares its opener's content manager, its channel too, and gets no bridge.
    bool abierta = false;
    Navegacion navegacion;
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
// The value of the header the view puts on its own loads of the top (see arriba.hpp), given when
// the process starts: no page can know it.
std::string g_marca_juzgada;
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

void olvidar_nombre(Navegacion& n) {
    n.nombre = tirk::arriba::Nombre::Nada;
    n.nombrada_uri.clear();
}

// The top moves on: a navigation of it starts, or it gets a document. A navigation stopped before
// is no longer the page's to send again.
void se_mueve(Navegacion& n) {
    ++n.paso;
    n.dejar.clear();
    olvidar_nombre(n);
}

// A new top document: until it greets, it hears nothing, nobody hears what was meant for the one
// before, and what that one's functions send speaks for nobody. Returns the new one's number.
std::uint64_t nadie_habla(Pagina& p) {
    if (p.ultimo == 0) p.ultimo = g_primer_numero;
    se_mueve(p.navegacion);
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

// Says whether the script threw, and clears it.
bool avisar_excepcion(JSCContext* contexto) {
    JSCException* e = jsc_context_get_exception(contexto);
    if (e == nullptr) return false;
    g_warning("armazon: %s", jsc_exception_get_message(e));
    jsc_context_clear_exception(contexto);
    return true;
}

bool evaluar(JSCContext* contexto, const char* fuente) {
    const Propio<JSCValue> r(jsc_context_evaluate(contexto, fuente, -1));
    if (avisar_excepcion(contexto)) return false;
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

constexpr gint64 kVigenciaNombre = 250 * G_TIME_SPAN_MILLISECOND;

// salir(): the top document is leaving (its trusted beforeunload, heard before any listener of the
// page's). It leaves for the navigation the view named last: the web process takes in the name
// just before the view's answer, and the top leaves as it takes in the answer. Where that one is
// to be judged, the text the document asks to stay with names it (and the top's step, for sending
// it again), and the view judges it there. The engine asks the view only where it asks anything
// (a page the user has used, with a body, not sandboxed); so nothing here lets the navigation's
// request go: only the view's word does. For any other leave, nothing: the page's own listeners
// hear it as ever.
char* salir(gpointer datos) {
    const guint64 id = *static_cast<const guint64*>(datos);
    auto it = paginas().find(id);
    if (it == paginas().end() || it->second.navegacion.nombre != tirk::arriba::Nombre::Sospechosa)
        return nullptr;
    Navegacion& n = it->second.navegacion;
    const tirk::arriba::Salida salida{n.nombrada, n.paso};
    // A leave that no answer brought (the name lapsed) is the page's own.
    const bool vigente = g_get_monotonic_time() - n.nombrada_desde <= kVigenciaNombre;
    olvidar_nombre(n);
    if (!vigente) return nullptr;
    return g_strdup(tirk::arriba::texto_de_salida(g_marca_juzgada, salida).c_str());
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

void vigilar(WebKitWebPage* pagina, JSCContext* contexto) {
    Navegacion& n = paginas()[webkit_web_page_get_id(pagina)].navegacion;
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

void volver_a_vigilar(Navegacion& n) {
    if (n.vigilante == nullptr) return;
    const Propio<JSCValue> r(jsc_value_function_call(n.vigilante.get(), G_TYPE_NONE));
    avisar_excepcion(jsc_value_get_context(n.vigilante.get()));
}

void al_limpiar_ventana(WebKitScriptWorld*, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
    if (webkit_frame_is_main_frame(marco) == FALSE) return;
    dejar_de_esperar(webkit_web_page_get_id(pagina));
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(marco));
    vigilar(pagina, contexto.get());
    if (!paginas()[webkit_web_page_get_id(pagina)].abierta &&
        evaluar(contexto.get(), es_del_programa().c_str()) &&
        evaluar(contexto.get(), kPuedeTenerPuente))
        instalar(pagina, contexto.get());
}

// The view let in a navigation of the top that was stopped at its step `paso`: the page sends it
// again, unless the top has moved on since. Through the page's own Location, whose methods a page
// can neither replace nor hide.
void relanzar(WebKitWebPage* pagina, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(tirk::arriba::kFormaRelanzar))) return;
    guint64 paso = 0;
    const char* uri = nullptr;
    g_variant_get(parametros, "(t&s)", &paso, &uri);
    auto it = paginas().find(webkit_web_page_get_id(pagina));
    if (it == paginas().end() || it->second.navegacion.paso != paso) return;
    // Deprecated for the frames of other processes a page may one day have; the top frame of a
    // page is always in its own.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* principal = webkit_web_page_get_main_frame(pagina);
    G_GNUC_END_IGNORE_DEPRECATIONS
    const Propio<JSCContext> contexto(webkit_frame_get_js_context(principal));
    const Propio<JSCValue> global(jsc_context_get_global_object(contexto.get()));
    const Propio<JSCValue> lugar(jsc_value_object_get_property(global.get(), "location"));
    if (lugar == nullptr || !jsc_value_is_object(lugar.get())) return;
    it->second.navegacion.dejar = uri;
    const Propio<JSCValue> r(
        jsc_value_object_invoke_method(lugar.get(), "assign", G_TYPE_STRING, uri, G_TYPE_NONE));
    if (JSCException* e = jsc_context_get_exception(contexto.get())) {
        g_warning("armazon: a navigation let in could not be sent again: %s",
                  jsc_exception_get_message(e));
        jsc_context_clear_exception(contexto.get());
        it->second.navegacion.dejar.clear();
    }
}

// The view names the navigation it is about to answer.
void nombrar(WebKitWebPage* pagina, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(tirk::arriba::kFormaNombrar))) return;
    Navegacion& n = paginas()[webkit_web_page_get_id(pagina)].navegacion;
    guint64 numero = 0;
    guchar nombre = 0;
    const char* uri = nullptr;
    g_variant_get(parametros, "(ty&s)", &numero, &nombre, &uri);
    using tirk::arriba::Nombre;
    n.nombre = nombre == static_cast<guchar>(Nombre::Dejada)       ? Nombre::Dejada
               : nombre == static_cast<guchar>(Nombre::Sospechosa) ? Nombre::Sospechosa
                                                                   : Nombre::Nada;
    n.nombrada = numero;
    n.nombrada_uri = uri;
    n.nombrada_desde = g_get_monotonic_time();
    if (n.nombre == Nombre::Dejada) n.dejar = uri;
    if (n.nombre == Nombre::Sospechosa) volver_a_vigilar(n);
}

gboolean al_mensaje(WebKitWebPage* pagina, WebKitUserMessage* mensaje, gpointer) {
    if (tirk::extension::atender_encargo(pagina, mensaje)) return TRUE;
    if (g_strcmp0(webkit_user_message_get_name(mensaje), tirk::arriba::kNombrar) == 0) {
        if (GVariant* parametros = webkit_user_message_get_parameters(mensaje)) {
            nombrar(pagina, parametros);
        }
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(mensaje), tirk::arriba::kDejar) == 0) {
        GVariant* parametros = webkit_user_message_get_parameters(mensaje);
        if (parametros != nullptr &&
            g_variant_is_of_type(parametros, G_VARIANT_TYPE(tirk::arriba::kFormaDejar))) {
            const char* uri = nullptr;
            g_variant_get(parametros, "(&s)", &uri);
            paginas()[webkit_web_page_get_id(pagina)].navegacion.dejar = uri;
        }
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(mensaje), tirk::arriba::kRelanzar) == 0) {
        if (GVariant* parametros = webkit_user_message_get_parameters(mensaje)) {
            relanzar(pagina, parametros);
        }
        return TRUE;
    }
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
gboolean al_pedir(WebKitWebPage* pagina, WebKitURIRequest* pedido, WebKitURIResponse* redirigida,
                  gpointer) {
    SoupMessageHeaders* cabeceras = webkit_uri_request_get_http_headers(pedido);
    // The view's mark leaves with no request, and only its own loads of the top can carry its
    // value.
    if (const char* marca = cabeceras != nullptr ? soup_message_headers_get_one(
                                                       cabeceras, tirk::arriba::kCabeceraJuzgada)
                                                 : nullptr) {
        const bool propia =
            redirigida == nullptr && !g_marca_juzgada.empty() && g_marca_juzgada == marca;
        soup_message_headers_remove(cabeceras, tirk::arriba::kCabeceraJuzgada);
        if (propia) {
            se_mueve(paginas()[webkit_web_page_get_id(pagina)].navegacion);
            esperar(pagina);
            return FALSE;
        }
    }
    if (redirigida != nullptr) return FALSE;
    const char* uri = webkit_uri_request_get_uri(pedido);
    // The navigation the view let go unknown leaves as a request: a frame's (the top's leaves
    // only after its document was asked), so no leave of the top is for it any more.
    if (auto s = paginas().find(webkit_web_page_get_id(pagina));
        s != paginas().end() && s->second.navegacion.nombre == tirk::arriba::Nombre::Sospechosa &&
        uri != nullptr && s->second.navegacion.nombrada_uri == uri) {
        olvidar_nombre(s->second.navegacion);
    }
    const char* de_la_pagina = webkit_web_page_get_uri(pagina);
    if (uri == nullptr || de_la_pagina == nullptr ||
        sin_fragmento(uri) != sin_fragmento(de_la_pagina)) {
        return FALSE;
    }
    // Where the engine says what the request is for, a frame's is never the top's.
    if (const char* destino = cabeceras != nullptr
                                  ? soup_message_headers_get_one(cabeceras, "Sec-Fetch-Dest")
                                  : nullptr;
        destino != nullptr && std::strcmp(destino, "document") != 0) {
        return FALSE;
    }
    Pagina& p = paginas()[webkit_web_page_get_id(pagina)];
    const bool dejada = !p.navegacion.dejar.empty() && p.navegacion.dejar == uri;
    se_mueve(p.navegacion);
    if (dejada ||
        (g_str_has_prefix(uri, "http:") == FALSE && g_str_has_prefix(uri, "https:") == FALSE) ||
        (!p.origen.empty() && p.origen == origen_de(uri))) {
        esperar(pagina);
        return FALSE;
    }
    webkit_uri_request_set_uri(
        pedido, tirk::arriba::direccion_detenida(p.navegacion.paso,
                                                 webkit_uri_request_get_http_method(pedido), uri)
                    .c_str());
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

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* datos) {
    g_extension = extension;
    if (datos != nullptr &&
        g_variant_is_of_type(const_cast<GVariant*>(datos), G_VARIANT_TYPE_STRING)) {
        g_marca_juzgada = g_variant_get_string(const_cast<GVariant*>(datos), nullptr);
    }
    g_primer_numero = static_cast<std::uint64_t>(g_random_int()) << 32;
    conectar(extension, "page-created", G_CALLBACK(al_crear_pagina), nullptr);
}

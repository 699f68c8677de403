// The page bridge on the view's side: the page's calls and greetings as they come from the web
// process extension, the answers that go back, the events sent to the page, and the watch on a
// page that never greets (see puente.hpp for what travels).

#include <thread>

#include "comun/log.hpp"
#include "plataforma/armazon/marcas_puente.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/gtk/puente.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

// A call waiting for its answer. The message is WebKit's, so it is answered and let go on the
// main thread whatever thread drops the last reference.
struct Pendiente {
    ObjetoG<WebKitUserMessage> mensaje;
};

std::shared_ptr<Pendiente> pendiente(WebKitUserMessage* mensaje) {
    auto* p = new Pendiente{ObjetoG<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(mensaje)))};
    return std::shared_ptr<Pendiente>(p, [principal = std::this_thread::get_id()](Pendiente* q) {
        if (std::this_thread::get_id() == principal) {
            delete q;
            return;
        }
        en_reposo([q] { delete q; });
    });
}

void contestar(WebKitUserMessage* mensaje, const std::string& texto) {
    webkit_user_message_send_reply(
        mensaje, webkit_user_message_new(marcas::kLlamada, g_variant_new_string(texto.c_str())));
}

void al_saludo(VentanaGtk& v, GVariant* parametros) {
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(marcas::kFormaSaludo))) return;
    guint64 documento = 0;
    const char* direccion = nullptr;
    g_variant_get(parametros, "(t&s)", &documento, &direccion);
    v.documento = documento;
    ++v.saludos;
    v.sin_saludo_seguidos = 0;
    if (v.motor->receptor() != nullptr) v.motor->receptor()->al_documento(v.id, documento);
    // The document's own address, which no page can fake: an engine's page at the top that came
    // without a commit of its own is undone here.
    if (direccion != nullptr && armazon::es_about_vetada_arriba(direccion)) volver_a_la_aceptada(v);
}

void al_llamar(VentanaGtk& v, WebKitUserMessage* mensaje, GVariant* parametros) {
    MotorGtk* motor = v.motor;
    if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE(marcas::kFormaLlamada))) {
        contestar(mensaje, puente::codificar_respuesta(
                               armazon::ErrorRespuesta{std::string("invalid IPC message")}));
        return;
    }
    guint64 documento = 0;
    const char* direccion = nullptr;
    const char* origen = nullptr;
    const char* comando = nullptr;
    const char* argumentos = nullptr;
    const char* cabeceras = nullptr;
    g_variant_get(parametros, "(t&s&s&s&s&s)", &documento, &direccion, &origen, &comando,
                  &argumentos, &cabeceras);
    // The extension lets only the top frame's current document call, but a web process that was
    // swapped out for another may still have calls on its way: only the document that greeted
    // last speaks for the window.
    if (documento != v.documento) {
        contestar(mensaje, puente::codificar_respuesta(
                               armazon::ErrorRespuesta{std::string(marcas::kDocumentoAjeno)}));
        return;
    }
    auto llamada = puente::leer_llamada(direccion, comando, argumentos, cabeceras);
    if (!llamada || motor->receptor() == nullptr) {
        contestar(mensaje, puente::codificar_respuesta(armazon::ErrorRespuesta{
                               llamada ? std::string("the shell is not ready") : llamada.error()}));
        return;
    }
    llamada->ventana = v.id;
    llamada->documento = documento;
    llamada->origen = origen;
    // The answer may come from any thread, after the window or the back end are gone. It comes
    // once, so what the sink holds is handed on rather than copied.
    llamada->sumidero = [debil = motor->weak_from_this(),
                         p = pendiente(mensaje)](armazon::Respuesta r) mutable {
        auto m = debil.lock();
        if (!m) return;
        auto envio = [p = std::move(p), texto = puente::codificar_respuesta(r)] {
            contestar(p->mensaje.get(), texto);
        };
        if (m->es_hilo_principal()) {
            envio();
        } else {
            m->publicar(std::move(envio));
        }
    };
    motor->receptor()->al_invocar(std::move(*llamada));
}

gboolean al_mensaje(VentanaGtk& v, WebKitUserMessage* mensaje) {
    const char* nombre = webkit_user_message_get_name(mensaje);
    GVariant* parametros = webkit_user_message_get_parameters(mensaje);
    if (parametros == nullptr) return FALSE;
    if (g_strcmp0(nombre, marcas::kLlamada) == 0) {
        al_llamar(v, mensaje, parametros);
        return TRUE;
    }
    if (g_strcmp0(nombre, marcas::kSaludo) == 0) {
        al_saludo(v, parametros);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void agregar_script(WebKitUserContentManager* contenido, const std::string& fuente,
                    const char* mundo) {
    WebKitUserScript* s =
        mundo != nullptr
            ? webkit_user_script_new_for_world(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, mundo,
                                               nullptr, nullptr)
            : webkit_user_script_new(fuente.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contenido, s);
    webkit_user_script_unref(s);
}

void conectar_puente(VentanaGtk& v) {
    VentanaGtk* p = &v;
    v.senales.conectar(
        v.web, "user-message-received",
        [p](WebKitWebView*, WebKitUserMessage* mensaje) { return al_mensaje(*p, mensaje); });
}

void enviar_evento(VentanaGtk& v, const std::string& texto) {
    webkit_web_view_send_message_to_page(
        v.web,
        webkit_user_message_new(
            marcas::kEvento,
            g_variant_new(marcas::kFormaEvento, static_cast<guint64>(v.documento), texto.c_str())),
        nullptr, nullptr, nullptr);
}

void esperar_saludo(VentanaGtk& v) {
    if (v.fuente_saludo != 0) g_source_remove(v.fuente_saludo);
    v.fuente_saludo = 0;
    // Only pages that may call: an error page or about:blank never needs the bridge.
    if (!es_pagina_propia(uri_actual(v.web))) return;
    // Without the extension no page will ever greet: the user was told once at start, and
    // reloading the page would not change that.
    if (!v.motor->con_puente()) return;
    const auto espera = static_cast<guint>(v.motor->espera_saludo().count());
    v.fuente_saludo =
        tras(espera, [motor = v.motor, id = v.id, antes = v.saludos_al_empezar, espera] {
            VentanaGtk* w = motor->buscar(id);
            if (w == nullptr) return;
            w->fuente_saludo = 0;
            if (w->saludos != antes || w->destruyendo) return;
            // The recovery answers with a reload, after which the page is waited for again: a
            // module that never loads must not keep the window reloading for ever.
            if (++w->sin_saludo_seguidos > kIntentosSinSaludo) return;
            // WebKit says nothing when an extension does not load: without this the page would sit
            // there with every call unanswered.
            log::error(armazon::kObjetivoVistaWeb,
                       "ventana {}: la página no saludó al puente en {} ms: sin órdenes",
                       w->etiqueta, espera);
            if (w->sin_saludo_seguidos == kIntentosSinSaludo) {
                log::error(armazon::kObjetivoVistaWeb,
                           "ventana {}: {} páginas seguidas sin saludar: no se informa más",
                           w->etiqueta, kIntentosSinSaludo);
            }
            informar_sin_puente(*w);
        });
}

}  // namespace tirk::gtk

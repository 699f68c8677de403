// The page bridge on WebKit's side: the content manager that carries our scripts and hears the
// page's messages, and the answers that go back to it (see puente.hpp for what they say).

#include <thread>

#include "plataforma/gtk/puente.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

// One pending answer. WebKit's objects belong to the main thread, so they are used and let go
// there whatever thread drops the last reference.
struct Pendiente {
    WebKitScriptMessageReply* respuesta;
    ObjetoG<JSCContext> contexto;
    ~Pendiente() { webkit_script_message_reply_unref(respuesta); }
};

std::shared_ptr<Pendiente> pendiente(WebKitScriptMessageReply* respuesta, JSCContext* contexto) {
    auto* p = new Pendiente{webkit_script_message_reply_ref(respuesta),
                            ObjetoG<JSCContext>(JSC_CONTEXT(g_object_ref(contexto)))};
    return std::shared_ptr<Pendiente>(p, [principal = std::this_thread::get_id()](Pendiente* q) {
        if (std::this_thread::get_id() == principal) {
            delete q;
            return;
        }
        en_reposo([q] { delete q; });
    });
}

void devolver(WebKitScriptMessageReply* respuesta, JSCContext* contexto, const std::string& texto) {
    const ObjetoG<JSCValue> valor(jsc_value_new_string(contexto, texto.c_str()));
    webkit_script_message_reply_return_value(respuesta, valor.get());
}

// The answer takes its number in the window's series as it leaves (see puente.hpp); an answer
// to a page other than the greeted one takes none.
void contestar(MotorGtk& motor, armazon::IdVentana ventana, std::string_view pagina, Pendiente& p,
               std::string_view id, const std::string& cuerpo) {
    VentanaGtk* v = motor.buscar(ventana);
    const std::uint64_t numero = v != nullptr && v->pagina == pagina ? ++v->enviados : 0;
    devolver(p.respuesta, p.contexto.get(), puente::respuesta_numerada(numero, id, cuerpo));
}

gboolean al_mensaje(VentanaGtk& v, JSCValue* valor, WebKitScriptMessageReply* respuesta) {
    MotorGtk* motor = v.motor;
    const CadenaG texto(jsc_value_to_string(valor));
    const std::string_view leido = texto != nullptr ? texto.get() : "";
    if (auto pagina = puente::saludo(leido)) {
        v.pagina = *pagina;
        devolver(respuesta, jsc_value_get_context(valor), std::to_string(v.enviados));
        return TRUE;
    }
    auto mensaje = puente::leer_mensaje(leido);
    if (!mensaje || motor->receptor() == nullptr) {
        devolver(respuesta, jsc_value_get_context(valor),
                 puente::respuesta_numerada(
                     0, puente::id_del_mensaje(leido),
                     puente::codificar_respuesta(armazon::ErrorRespuesta{
                         mensaje ? std::string("the shell is not ready") : mensaje.error()})));
        return TRUE;
    }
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

armazon::Hecho preparar_puente(VentanaGtk& v) {
    v.contenido.reset(webkit_user_content_manager_new());
    VentanaGtk* p = &v;
    v.senales.conectar(
        v.contenido.get(),
        (std::string("script-message-with-reply-received::") + puente::kManejador).c_str(),
        [p](WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* respuesta) {
            return al_mensaje(*p, valor, respuesta);
        });
    if (webkit_user_content_manager_register_script_message_handler_with_reply(
            v.contenido.get(), puente::kManejador, puente::kMundo) == FALSE) {
        v.senales.soltar();
        v.contenido.reset();
        return std::unexpected(std::string("the page bridge could not be registered"));
    }
    agregar_script(v.contenido.get(), puente::script_mundo(), puente::kMundo);
    agregar_script(v.contenido.get(), puente::script_pagina(), nullptr);
    return {};
}

}  // namespace tirk::gtk

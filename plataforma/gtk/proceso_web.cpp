// The web process of a window: its end, its hang as WebKit sees it, and the heartbeat that
// catches a hang WebKit does not see.

#include "comun/log.hpp"
#include "plataforma/gtk/extension/vista.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"

namespace tirk::gtk {

namespace {

using armazon::ProcesoWeb;
using armazon::RazonFallo;

void informar_fallo(VentanaGtk& v, armazon::FalloProceso fallo) {
    if (!v.escuchando_fallos || v.motor->receptor() == nullptr) return;
    log::warn(armazon::kObjetivoVistaWeb, "ventana {}: proceso web: tipo {}, razón {}", v.etiqueta,
              static_cast<std::int32_t>(fallo.tipo),
              static_cast<std::uint32_t>(fallo.razon.value_or(RazonFallo{})));
    v.motor->receptor()->al_fallar_proceso(v.id, fallo);
}

void al_terminar_proceso(VentanaGtk& v, WebKitWebProcessTerminationReason razon) {
    const bool relevo = v.relevo_proceso && razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
    v.relevo_proceso = false;
    RazonFallo r = RazonFallo::SeCayo;
    switch (razon) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            r = RazonFallo::SeCayo;
            break;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            r = RazonFallo::SinMemoria;
            break;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            r = RazonFallo::Terminado;
            break;
    }
    v.en_carga = false;
    v.carga_contada = false;
    v.fin_pendiente = false;
    v.latido_en_vuelo = false;
    v.latido.senal_de_vida(ahora_ms());
    if (relevo) {
        log::info(armazon::kObjetivoVistaWeb,
                  "ventana {}: proceso web colgado relevado para cargar otra página", v.etiqueta);
        return;
    }
    informar_fallo(v, armazon::FalloProceso{ProcesoWeb::Renderizador, r, std::nullopt});
}

// WebKit calls a process unresponsive after a few seconds without an answer, which a process
// starved of CPU (a loaded machine, a start) also earns. It is reported only when it is still
// so once this has passed; a real hang stays.
constexpr guint kConfirmarSinRespuestaMs = 15'000;

// The sources below name their window by id: they may outlive it.
void al_cambiar_respuesta(VentanaGtk& v) {
    if (webkit_web_view_get_is_web_process_responsive(v.web) != FALSE) {
        if (v.fuente_sin_respuesta != 0) g_source_remove(v.fuente_sin_respuesta);
        v.fuente_sin_respuesta = 0;
        v.latido.senal_de_vida(ahora_ms());
        return;
    }
    if (v.fuente_sin_respuesta != 0) return;
    v.fuente_sin_respuesta = tras(kConfirmarSinRespuestaMs, [motor = v.motor, id = v.id] {
        VentanaGtk* w = motor->buscar(id);
        if (w == nullptr) return;
        w->fuente_sin_respuesta = 0;
        if (webkit_web_view_get_is_web_process_responsive(w->web) == FALSE &&
            w->latido.sin_respuesta()) {
            informar_fallo(*w, armazon::FalloProceso{ProcesoWeb::RenderizadorSinRespuesta,
                                                     RazonFallo::SinRespuesta, std::nullopt});
        }
    });
}

gboolean al_latir(MotorGtk* motor, armazon::IdVentana id) {
    VentanaGtk* v = motor->buscar(id);
    if (v == nullptr) return G_SOURCE_REMOVE;
    if (v->latido.revisar(ahora_ms(), v->en_carga)) {
        informar_fallo(*v, armazon::FalloProceso{ProcesoWeb::RenderizadorSinRespuesta,
                                                 RazonFallo::SinRespuesta, std::nullopt});
    }
    if (v->latido_en_vuelo || !v->escuchando_fallos) return G_SOURCE_CONTINUE;
    v->latido_en_vuelo = true;
    // WebKit may answer after the back end is gone (it fails what was pending as it ends).
    auto vuelta = al_completar(
        [debil = motor->weak_from_this(), id](GObject* fuente, GAsyncResult* resultado) {
            // Any answer, even an error, is a sign of life: the web process refuses a message on
            // the same thread as it answers one, and one that ends has its own signal.
            ErrorG error;
            ObjetoG<WebKitUserMessage> respuesta(webkit_web_view_send_message_to_page_finish(
                WEBKIT_WEB_VIEW(fuente), resultado, salida(error)));
            auto vivo = debil.lock();
            if (VentanaGtk* w = vivo != nullptr ? vivo->buscar(id) : nullptr) {
                w->latido_en_vuelo = false;
                w->latido.senal_de_vida(ahora_ms());
            }
        });
    // Not a script: WebKit runs one the view evaluates as the user's gesture, and the page
    // would count as used from its first beat (see extension/vista.hpp).
    webkit_web_view_send_message_to_page(v->web, webkit_user_message_new(vista::kSonda, nullptr),
                                         nullptr, vuelta.funcion, vuelta.datos);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void informar_sin_puente(VentanaGtk& v) {
    informar_fallo(v, armazon::FalloProceso{ProcesoWeb::RenderizadorSinRespuesta,
                                            RazonFallo::SinRespuesta, std::nullopt});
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

void vigilar_proceso(VentanaGtk& v) {
    VentanaGtk* p = &v;
    v.senales.conectar(v.web, "web-process-terminated",
                       [p](WebKitWebView*, WebKitWebProcessTerminationReason razon) {
                           al_terminar_proceso(*p, razon);
                       });
    v.senales.conectar(v.web, "notify::is-web-process-responsive",
                       [p](GObject*, GParamSpec*) { al_cambiar_respuesta(*p); });
    v.latido.senal_de_vida(ahora_ms());
    v.fuente_latido = tras(VigiaLatido::kIntervaloMs,
                           [motor = v.motor, id = v.id] { return al_latir(motor, id); });
}

}  // namespace tirk::gtk

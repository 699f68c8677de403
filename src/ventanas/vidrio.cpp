/*
 * Serves the page's glass commands and puts the main window in its one fixed look. The switch and
 * intensity sit in EstadoAjustes behind one lock and the applied backdrop's name behind another;
 * the code here takes them one after the other and never holds both. A change of the switch goes
 * through settings, disk, window, event and answer in that order, so the page hears the new value
 * only after it was saved. The theme command and aplicar_vidrio share the drawing step, and
 * drawing failures are logged without stopping the rest.
 */
#include "ventanas/vidrio.hpp"

#include <string>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comun/log.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "nucleo/ajustes.hpp"
#include "nucleo/transparencia.hpp"

namespace tirk {

namespace {

// These defaults are also what gets reported when the settings lock is poisoned: switch on,
// intensity 70.
struct Interruptor {
    bool activo = true;
    std::uint8_t intensidad = kIntensidadPorDefecto;
};

// The switch and intensity; a poisoned lock gives the defaults.
Interruptor leer_interruptor(EstadoAjustes& estado) {
    auto ajustes = estado.ajustes.bloquear();
    if (!ajustes) return {};
    return {(*ajustes)->vidrio, (*ajustes)->intensidad};
}

// Writes "ninguno" and answers the name that was there; a poisoned lock writes nothing and
// counts as "ninguno".
std::string_view marcar_ninguno(EstadoAjustes& estado) {
    auto aplicado = estado.vidrio_aplicado.bloquear();
    if (!aplicado) return kVidrioNinguno;
    // Reading the old name and writing the new one under a single lock means two callers at once
    // cannot both see the same old name and both announce the change.
    return std::exchange(**aplicado, kVidrioNinguno);
}

}  // namespace

json::Valor estado_vidrio(bool activo, std::uint8_t intensidad, std::string_view tipo) {
    return carga::vidrio(activo, intensidad, tipo);
}

void poner_fondo_vidrio(armazon::Ventana& ventana) {
    if (auto r = ventana.quitar_efectos(); !r) {
        log::warn(kObjetivoVidrioVentana, "no se pudo poner el fondo translúcido: {}", r.error());
    }
    // Alpha 255 makes the colour opaque. The window and its web view each hold their own
    // background, so both need the call.
    if (auto r = ventana.fijar_color_fondo(kFondoVidrio); !r) {
        log::warn(kObjetivoVidrioVentana, "no se pudo poner el fondo de la ventana: {}", r.error());
    }
    if (auto r = ventana.fijar_color_fondo_webview(kFondoVidrio); !r) {
        log::warn(kObjetivoVidrioVentana, "no se pudo poner el fondo de la vista web: {}",
                  r.error());
    }
}

void aplicar_vidrio(const armazon::App& app, armazon::Ventana& ventana, std::string_view motivo) {
    if (auto r = ventana.fijar_tema(armazon::Tema::Oscuro); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo poner el fondo translúcido oscuro: {}",
                  r.error());
    }
    auto& estado = app.estado<EstadoAjustes>();
    // Copied out here, so the settings lock is already free during the window calls and the event.
    const auto interruptor = leer_interruptor(estado);
    poner_fondo_vidrio(ventana);
    const auto anterior = marcar_ninguno(estado);
    log::info(log::kObjetivoRaiz, "vidrio ({}): {}", motivo, kVidrioNinguno);
    // With "ninguno" already in place the page has nothing new to learn, and repeated calls stay
    // silent.
    if (anterior == kVidrioNinguno) return;
    static_cast<void>(emitir_a_todas_o_avisar(
        app, evento::kVidrio,
        estado_vidrio(interruptor.activo, interruptor.intensidad, kVidrioNinguno),
        log::kObjetivoRaiz, aviso_evento::kVidrio));
}

namespace {

struct ArgsVidrio {
    bool activo = false;
    // Read so that a malformed value is refused; the stored intensity never changes here.
    std::optional<std::uint64_t> intensidad;
};
const Argumentos<ArgsVidrio> kArgsVidrio{
    {"activo", &ArgsVidrio::activo},
    {"intensidad", &ArgsVidrio::intensidad},
};

struct ArgsTema {
    // The page may ask for either theme; the window stays dark.
    bool oscuro = false;
};
const Argumentos<ArgsTema> kArgsTema{{"oscuro", &ArgsTema::oscuro}};

}  // namespace

void comando_vidrio(armazon::Invocacion invocacion) {
    auto& respuesta = invocacion.respondedor();
    auto args = kArgsVidrio.leer(invocacion);
    if (!args) return;
    const bool activo = args->activo;
    const auto app = invocacion.app();
    auto& estado = app.estado<EstadoAjustes>();
    // Filled under the lock and saved after it is released, so writing to disk does not block
    // other readers of the settings.
    Ajustes copia;
    {
        auto ajustes = estado.ajustes.bloquear();
        if (!ajustes) {
            respuesta.rechazar(std::string(error_pagina::kAjustesBloqueados));
            return;
        }
        (*ajustes)->vidrio = activo;
        // Must come before the copy, so that the settings saved are the marked ones.
        marcar_cambio(**ajustes);
        copia = **ajustes;
    }
    if (auto r = guardar_ajustes(app, copia); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo guardar el ajuste del vidrio: {}", r.error());
        respuesta.rechazar(std::string(error_pagina::kNoSeGuardo));
        return;
    }
    // Without a main window the drawing is skipped, but the change is still announced and
    // answered.
    if (auto principal = app.ventana(etiqueta::kPrincipal)) poner_fondo_vidrio(*principal);
    static_cast<void>(marcar_ninguno(estado));
    // The intensity comes from the stored settings, not from the request.
    auto objeto = estado_vidrio(activo, copia.intensidad, kVidrioNinguno);
    // The event goes out first because the answer below moves the object away.
    static_cast<void>(emitir_a_todas_o_avisar(app, evento::kVidrio, objeto, log::kObjetivoRaiz,
                                              aviso_evento::kVidrio));
    respuesta.resolver(std::move(objeto));
}

void comando_vidrio_estado(armazon::Invocacion invocacion) {
    auto& estado = invocacion.app().estado<EstadoAjustes>();
    const auto interruptor = leer_interruptor(estado);
    std::string_view tipo = kVidrioNinguno;
    // A poisoned lock leaves "ninguno" as the answer.
    if (auto aplicado = estado.vidrio_aplicado.bloquear()) tipo = **aplicado;
    auto objeto = estado_vidrio(interruptor.activo, interruptor.intensidad, tipo);
    // Added only to this answer; the event's object does not carry it.
    objeto["panel_vidrio"] = false;
    invocacion.respondedor().resolver(std::move(objeto));
}

void comando_transparencia_reducida(armazon::Invocacion invocacion) {
    // The answer is the opposite of the reading: true from the system gives false to the page.
    invocacion.respondedor().resolver(!leer_transparencia_sistema(invocacion.app()));
}

void comando_tema(armazon::Invocacion invocacion) {
    auto& respuesta = invocacion.respondedor();
    // The arguments are read only to refuse malformed ones; the requested theme is not used.
    if (!kArgsTema.leer(invocacion)) return;
    const auto app = invocacion.app();
    auto principal = app.ventana(etiqueta::kPrincipal);
    if (!principal) {
        respuesta.rechazar(std::string(error_pagina::kSinVentana));
        return;
    }
    // aplicar_vidrio sets the theme again but only logs a failure; setting it here first lets the
    // page receive the error.
    if (auto r = principal->fijar_tema(armazon::Tema::Oscuro); !r) {
        respuesta.rechazar(r.error());
        return;
    }
    aplicar_vidrio(app, *principal, "tema");
    respuesta.resolver(nullptr);
}

armazon::Hecho registrar_comandos_vidrio(const armazon::App& app) {
    // The first failure is returned at once, and the commands after it are not registered.
    if (auto r = registrar_comando(app, "tirk_vidrio", comando_vidrio); !r) return r;
    if (auto r = registrar_comando(app, "tirk_vidrio_estado", comando_vidrio_estado); !r) return r;
    if (auto r =
            registrar_comando(app, "tirk_transparencia_reducida", comando_transparencia_reducida);
        !r)
        return r;
    return registrar_comando(app, "tirk_tema", comando_tema);
}

}  // namespace tirk

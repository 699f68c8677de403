/*
 * Turns native events of the main window into news for the pages and changes to its glass. The
 * installed handler owns one EstadoEventosPrincipal and passes its events to
 * manejar_evento_ventana_principal, which picks a branch by the event's type. That state remembers
 * the last minimized and reduced-transparency values, so that restores and real changes are told
 * apart from repeats.
 */
#include <memory>
#include <type_traits>
#include <variant>

#include "comandos/eventos.hpp"
#include "comun/log.hpp"
#include "nucleo/transparencia.hpp"
#include "nucleo/vigilia.hpp"
#include "plataforma/armazon/app.hpp"
#include "ventanas/preferencias.hpp"
#include "ventanas/principal.hpp"
#include "ventanas/vidrio.hpp"

namespace tirk {

namespace {

namespace ev = armazon::evento_ventana;

// A failed query counts as a no.
bool si_o_no(const armazon::Res<bool>& respuesta) { return respuesta && *respuesta; }

// Nobody registered the activity state: the report is skipped.
void informar_vigilia(const armazon::App& app, Hecho3 ventana_oculta) {
    if (auto* vigilia = app.intentar_estado<Vigilia>()) {
        fijar_actividad(*vigilia, Hecho3::mantener, ventana_oculta);
    }
}

void al_redimensionar(const armazon::App& app, armazon::Ventana& ventana,
                      EstadoEventosPrincipal& estado) {
    const bool minimizada = si_o_no(ventana.esta_minimizada());
    // exchange stores the new value and returns the old one, so the glass is put back only on the
    // step from minimized to not minimized; an ordinary resize, false to false, skips it.
    if (estado.minimizada.exchange(minimizada) && !minimizada) {
        aplicar_vidrio(app, ventana, "restaurar");
    }
    const bool maximizada = si_o_no(ventana.esta_maximizada());
    static_cast<void>(emitir_a_todas_o_avisar(app, evento::kMaximizada,
                                              carga::maximizada(maximizada), log::kObjetivoRaiz,
                                              aviso_evento::kMaximizada));
}

void al_pedir_cierre(const armazon::App& app, armazon::Ventana& ventana,
                     const ev::CierrePedido& cierre) {
    // Closing only hides: the program lives on in the tray.
    cierre.prevenir();
    // The size is saved before the window is hidden.
    guardar_tamano_ventana(app);
    if (auto r = ventana.ocultar(); !r) {
        log::warn(log::kObjetivoRaiz, "no se pudo ocultar la ventana: {}", r.error());
    }
    informar_vigilia(app, Hecho3::si);
}

void al_cambiar_foco(const armazon::App& app, EstadoEventosPrincipal& estado, bool enfocada) {
    static_cast<void>(emitir_a_todas_o_avisar(app, evento::kEnfoque, carga::enfoque(enfocada),
                                              log::kObjetivoRaiz, aviso_evento::kEnfoque));
    // Gaining the focus means the window is not hidden. Losing it proves nothing, as another
    // window may simply be in front, so the window's state is asked for.
    informar_vigilia(app, enfocada ? Hecho3::no : estado_ventana_principal(app));
    const bool efectos = leer_transparencia_sistema(app);
    if (!enfocada) return;
    const bool reducida = !efectos;
    // The pages hear of this once per change: with false stored and effects switched off, the next
    // focus swaps in true, differs and emits; the focus after that finds true and stays silent.
    if (estado.reducida.exchange(reducida) != reducida) {
        static_cast<void>(
            emitir_a_todas_o_avisar(app, evento::kTransparencia, carga::transparencia(reducida),
                                    log::kObjetivoRaiz, aviso_evento::kTransparencia));
    }
}

}  // namespace

void manejar_evento_ventana_principal(const armazon::App& app, armazon::Ventana& ventana,
                                      EstadoEventosPrincipal& estado,
                                      const armazon::EventoVentana& evento) {
    // Event types without a branch below are ignored.
    std::visit(
        [&]([[maybe_unused]] const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Redimensionada>) {
                al_redimensionar(app, ventana, estado);
            } else if constexpr (std::is_same_v<E, ev::CierrePedido>) {
                al_pedir_cierre(app, ventana, e);
            } else if constexpr (std::is_same_v<E, ev::Foco>) {
                al_cambiar_foco(app, estado, e.enfocada);
            } else if constexpr (std::is_same_v<E, ev::TemaCambiado>) {
                aplicar_vidrio(app, ventana, "tema del sistema");
            }
        },
        evento);
}

void instalar_eventos_ventana_principal(const armazon::App& app, armazon::Ventana& ventana,
                                        bool reducida_inicial) {
    // The handler's copy of this pointer keeps the state alive as long as the handler, and a
    // rebuilt window starts with a new one.
    auto estado = std::make_shared<EstadoEventosPrincipal>(reducida_inicial);
    // Held weakly: the application keeps the window and its handler.
    ventana.al_evento(
        [debil = app.debil(), estado](armazon::Ventana& v, const armazon::EventoVentana& e) {
            if (auto fuerte = debil.fuerte()) {
                manejar_evento_ventana_principal(*fuerte, v, *estado, e);
            }
        });
}

}  // namespace tirk

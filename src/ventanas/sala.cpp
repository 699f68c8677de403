/*
 * Runs the separate window that shows one call's room, and relays messages between it and the main
 * window. The page command `ventana_sala` checks the action and the call id, then moves the
 * existing window to the new address or has `crear_ventana_sala` build one on the main thread.
 * Opening reads the size that the close handler stored, both through the shared `EstadoAjustes`
 * record. `mensaje_sala` takes the recipient from the sender's label, so a page never names it.
 * Once its arguments are read, a command answers exactly once, by resolving or rejecting.
 */
#include "ventanas/sala.hpp"

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/validadores.hpp"
#include "comun/esquema.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "descargas/descargas.hpp"
#include "plataforma/armazon/app.hpp"
#include "variante/variante.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk::sala {

using armazon::App;
using armazon::Hecho;
using armazon::Json;

namespace {

constexpr std::string_view kObjetivo = "tirk_lib";

// What the room and the main window tell each other: an object whose kind is one of four; the
// rest passes through untouched.
enum class TipoMensaje { estado, volver, micro, cerrada };

// Holds only the kind, because reading it serves as a check: the relay forwards the original JSON,
// not a copy rebuilt from this struct.
struct MensajeSala {
    TipoMensaje tipo = TipoMensaje::estado;
};

const json::Registro<MensajeSala> kMensajeSala{
    "MensajeSala",
    {{"tipo", &MensajeSala::tipo,
      json::Enumeracion<TipoMensaje>{"TipoMensaje",
                                     {{"estado", TipoMensaje::estado},
                                      {"volver", TipoMensaje::volver},
                                      {"micro", TipoMensaje::micro},
                                      {"cerrada", TipoMensaje::cerrada}}}}},
    {.arreglo = json::Arreglo::se_rechaza}};

// Accepts 1 to 63 lower-case ASCII letters, digits or hyphens, with no hyphen in front: "norte-2"
// passes, "-norte" and "Norte" don't. None of the accepted characters needs escaping in a query.
bool es_org(std::string_view org) {
    if (org.empty() || org.size() > 63 || org.front() == '-') return false;
    for (char c : org) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Looks the window up by label again instead of using the caller's handle, so the answer reflects
// what the application holds at that moment.
Json respuesta_abierta(const App& app) {
    return Json{{"abierta", app.ventana(etiqueta::kSala).has_value()}};
}

void rechazar_sala(armazon::Invocacion& inv, ErrorSala error) {
    inv.respondedor().rechazar(texto_error_sala(error));
}

}  // namespace

// An `org` that fails `es_org` is dropped without an error: id X with "norte" ends in
// "/lv/X/pantalla?org=norte", with "Norte" in "/lv/X/pantalla". The id goes into the path
// unescaped, so it must already be validated, as `ventana_sala` does with `leer_uuid`.
std::optional<std::string> direccion_sala(const boost::urls::url& origen_web, std::string_view id,
                                          const std::optional<std::string>& org) {
    boost::urls::url u = origen_web;
    u.set_encoded_path(std::string("/lv/") + std::string(id) + "/pantalla");
    // Clears whatever query or fragment the configured origin carries; without a valid `org`
    // nothing below would replace them.
    u.remove_query();
    u.remove_fragment();
    if (org && es_org(*org)) {
        u.set_encoded_query(codificar_formulario({{"org", *org}}));
    }
    return std::string(u.buffer());
}

// Takes the saved pair whole or not at all: 1200 x 300 gives 960 x 600, not 1200 x 320. The finite
// check matters for infinity, which would pass both minimum comparisons.
Par tamano_de_apertura(const std::optional<Par>& guardado) {
    if (guardado && std::isfinite(guardado->first) && std::isfinite(guardado->second) &&
        guardado->first >= kAnchoMinimo && guardado->second >= kAltoMinimo) {
        return *guardado;
    }
    return {kAnchoPorDefecto, kAltoPorDefecto};
}

Hecho crear_ventana_sala(const App& app, const boost::urls::url& origen_web,
                         const std::string& direccion) {
    std::optional<Par> guardado;
    if (auto* ajustes = app.intentar_estado<EstadoAjustes>()) {
        // Copies the size out and releases the lock before the wait on the main thread below;
        // holding it there could deadlock with main-thread code that wants the same record. A
        // missing record or a failed lock just leaves the default size.
        if (auto a = ajustes->ajustes.bloquear()) guardado = (*a)->ventana_sala;
    }
    const Par tamano = tamano_de_apertura(guardado);
    // Read on the calling thread: a missing record is the caller's fatal error, not a task's on
    // the main thread.
    auto filtro = recuperar::filtro_de_ventana(app, origen_web);

    // Capturing by reference, and moving `filtro` out, is sound only because this call waits until
    // the lambda has run.
    auto construida = app.en_hilo_principal_y_esperar([&] {
        armazon::ConstructorVentana c(app, std::string(etiqueta::kSala),
                                      armazon::DireccionExterna{direccion});
        c.titulo(std::string(kMarca))
            .tamano_interior(tamano.first, tamano.second)
            .tamano_minimo(kAnchoMinimo, kAltoMinimo)
            .al_cambiar_titulo(escribir_titulo_sala)
            .al_descargar(gancho_descargas_sin_aviso(app))
            .al_navegar(std::move(filtro));
        return c.construir();
    });
    // Folds two layers of failure into one result: the outer one when the lambda could not be run
    // on the main thread, the inner one when the window could not be built.
    armazon::Res<armazon::Ventana> ventana = std::unexpected(std::string());
    if (!construida) {
        ventana = std::unexpected(construida.error());
    } else {
        ventana = std::move(*construida);
    }
    if (!ventana) {
        log::warn(kObjetivo, "no se pudo abrir la ventana aparte de la sala: {}", ventana.error());
        return std::unexpected(ventana.error());
    }
    // The window belongs to the application: a strong handle here would keep it alive forever.
    ventana->al_evento([debil = app.debil()](armazon::Ventana& v, const armazon::EventoVentana& e) {
        if (auto fuerte = debil.fuerte()) manejar_evento_ventana_sala(*fuerte, v, e);
    });
    return {};
}

// Reacts to close requests only. The size is saved when it can be, but the main window is told in
// either case, so its page learns of the closing even when nothing was stored.
void manejar_evento_ventana_sala(const App& app, armazon::Ventana& ventana,
                                 const armazon::EventoVentana& evento) {
    if (!std::holds_alternative<armazon::evento_ventana::CierrePedido>(evento)) return;

    auto tamano = ventana.tamano_interior();
    auto escala = ventana.factor_escala();
    // A minimized window reports no useful size (0 x 0 on some systems); saving it would
    // replace the last good size and the next opening would fall back to the default.
    const bool guardar = tamano && escala && *escala > 0 &&
                         !ventana.esta_en_pantalla_completa().value_or(false) &&
                         !ventana.esta_minimizada().value_or(false);
    // An unreadable size or scale skips the save, while an unreadable full-screen or minimized
    // state counts as "no" and lets it go on. The positive scale also guards the division: 1440 x
    // 900 at scale 1.5 is stored as 960 x 600.
    if (guardar) {
        if (auto* estado = app.intentar_estado<EstadoAjustes>()) {
            std::optional<Ajustes> copia;
            if (auto a = estado->ajustes.bloquear()) {
                (*a)->ventana_sala =
                    Par{std::round(tamano->ancho / *escala), std::round(tamano->alto / *escala)};
                // Runs before the copy is taken, so anything it changes in the record is in the
                // saved copy too. The save itself works on that copy once the lock is released.
                marcar_cambio(**a);
                copia = **a;
            }
            if (copia) {
                if (auto hecho = guardar_ajustes(app, *copia); !hecho) {
                    log::warn(kObjetivo,
                              "no se pudo guardar el tamaño de la ventana de la sala: {}",
                              hecho.error());
                }
            }
        }
    }
    // The result is dropped because nothing after it depends on whether the main window received
    // the notice.
    static_cast<void>(emitir_a_ventana_o_avisar(app, etiqueta::kPrincipal, evento::kSala,
                                                carga::sala_cerrada(), kObjetivo,
                                                aviso_evento::kSalaCerrada));
}

// Passed to the builder as the title hook, so the window starts with `kMarca` and then follows the
// page's title. A failure is only logged and the earlier title stays.
void escribir_titulo_sala(armazon::Ventana& ventana, const std::string& titulo) {
    if (auto hecho = ventana.fijar_titulo(titulo); !hecho) {
        log::warn(kObjetivo, "no se pudo titular la ventana de la sala: {}", hecho.error());
    }
}

namespace {

struct ArgsVentanaSala {
    std::string accion;
    std::string llamada;
    // Used only by "abrir"; the other actions ignore it.
    std::optional<std::string> org;
};
const Argumentos<ArgsVentanaSala> kArgsVentanaSala{
    {"accion", &ArgsVentanaSala::accion},
    {"llamada", &ArgsVentanaSala::llamada},
    {"org", &ArgsVentanaSala::org},
};

// Checks the action first and the id second, for all four actions, so even "cerrar" with a
// malformed id is refused before any window is touched.
void ventana_sala(armazon::Invocacion inv) {
    auto args = kArgsVentanaSala.leer(inv);
    if (!args) return;
    const std::string& a = args->accion;
    if (a != "abrir" && a != "cerrar" && a != "fijar" && a != "soltar") {
        rechazar_sala(inv, ErrorSala::AccionDesconocida);
        return;
    }
    auto id = leer_uuid(args->llamada);
    if (!id) {
        rechazar_sala(inv, ErrorSala::LlamadaNoValida);
        return;
    }
    const App app = inv.app();
    auto ventana = app.ventana(etiqueta::kSala);
    // Pinning needs an open window and is refused without one, whereas "cerrar" below treats a
    // missing window as already done and still resolves.
    if (a == "fijar" || a == "soltar") {
        if (!ventana) {
            inv.respondedor().rechazar(std::string(error_pagina::kSinVentana));
            return;
        }
        if (auto h = ventana->fijar_siempre_encima(a == "fijar"); !h) {
            inv.respondedor().rechazar(h.error());
            return;
        }
    } else if (a == "cerrar") {
        if (ventana) {
            if (auto h = ventana->cerrar(); !h) {
                inv.respondedor().rechazar(h.error());
                return;
            }
        }
    } else {
        // The origin comes from the variant, never from the page, which supplies just the id and
        // `org`. An origin that can't be parsed leaves `direccion` empty and is rejected here,
        // which is why `*origen` can be dereferenced further down.
        auto origen = analizar_url(variante::actual().origen_web);
        std::optional<std::string> direccion;
        if (origen) direccion = direccion_sala(*origen, *id, args->org);
        if (!direccion) {
            rechazar_sala(inv, ErrorSala::LlamadaNoValida);
            return;
        }
        // One label means one room window: opening a second call navigates the existing window
        // instead of adding another. Focus comes last, once the window is restored and shown.
        if (ventana) {
            // The first failure ends it; what was done before stays done.
            Hecho h = ventana->navegar(*direccion);
            if (h) h = ventana->desminimizar();
            if (h) h = ventana->mostrar();
            if (h) h = ventana->enfocar();
            if (!h) {
                inv.respondedor().rechazar(h.error());
                return;
            }
        } else if (auto h = crear_ventana_sala(app, *origen, *direccion); !h) {
            inv.respondedor().rechazar(h.error());
            return;
        }
    }
    inv.respondedor().resolver(respuesta_abierta(app));
}

struct ArgsMensajeSala {
    Json mensaje;
};
const Argumentos<ArgsMensajeSala> kArgsMensajeSala{{"mensaje", &ArgsMensajeSala::mensaje}};

// Passes a message between the room and the main window, whichever sent it, to the other; a
// "volver" from the room brings the main window to the front and closes the room.
void mensaje_sala(armazon::Invocacion inv) {
    auto args = kArgsMensajeSala.leer(inv);
    if (!args) return;
    const Json& m = args->mensaje;
    std::string texto;
    // Serializing can throw; catching it here turns that into a rejection instead of letting the
    // exception leave the command.
    try {
        texto = m.dump();
    } catch (const std::exception&) {
        rechazar_sala(inv, ErrorSala::MensajeNoValido);
        return;
    }
    // Counts bytes of the serialized text, braces and quotes included, not characters: 4096 passes
    // and 4097 is refused.
    if (texto.size() > kLargoMaximoMensaje) {
        rechazar_sala(inv, ErrorSala::MensajeGrande);
        return;
    }
    const auto leido = kMensajeSala.leer(m);
    if (!leido) {
        rechazar_sala(inv, ErrorSala::MensajeNoValido);
        return;
    }
    const std::string& origen = inv.etiqueta_ventana();
    std::string_view para;
    if (origen == etiqueta::kSala) {
        para = etiqueta::kPrincipal;
    } else if (origen == etiqueta::kPrincipal) {
        para = etiqueta::kSala;
    } else {
        rechazar_sala(inv, ErrorSala::SinDestino);
        return;
    }
    const App app = inv.app();
    // Forwarding comes before the "volver" handling, so if delivery fails the room stays open and
    // its page gets the error.
    if (auto h = emitir_a_ventana(app, para, evento::kSala, m); !h) {
        inv.respondedor().rechazar(h.error());
        return;
    }
    // The sender matters: a "volver" from the main window is relayed like any other message and
    // closes nothing.
    if (leido->tipo == TipoMensaje::volver && origen == etiqueta::kSala) {
        traer_ventana_al_frente(app);
        // Starts as an error so that a window already gone is logged the same way as a failed
        // close. Neither changes the answer, since the message has been delivered by then.
        Hecho cerrado = std::unexpected(std::string("la ventana ya no existe"));
        if (auto propia = inv.ventana()) cerrado = propia->cerrar();
        if (!cerrado) {
            log::warn(kObjetivo, "no se pudo cerrar la ventana de la sala: {}", cerrado.error());
        }
    }
    inv.respondedor().resolver(nullptr);
}

}  // namespace

// Stops at the first failure, so the second command is registered only if the first one was.
Hecho registrar_comandos_sala(const App& destino) {
    auto hecho = registrar_comando(destino, "tirk_sala_ventana", ventana_sala);
    if (!hecho) return hecho;
    return registrar_comando(destino, "tirk_sala_mensaje", mensaje_sala);
}

}  // namespace tirk::sala

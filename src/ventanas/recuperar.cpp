/*
 * Notices a failed or silent web view in the main window and brings it back. Two paths meet in
 * decidir_remedio: the process failure listener, and tarea_recuperar, whose passes let
 * revisar_vigia decide when to ping the page and when to report silence. The remedies escalate
 * from a log line, through navigating to the start page or rebuilding the window, to restarting
 * the app. Shared state lives in Estado behind locks, and its recreando flag holds off passes and
 * further rebuilds while one is under way. The page can also request the start page through a
 * command.
 */
#include "ventanas/recuperar.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "comandos/argumentos.hpp"
#include "comandos/comandos.hpp"
#include "comandos/eventos.hpp"
#include "comandos/propios.hpp"
#include "comandos/validadores.hpp"
#include "comun/archivo.hpp"
#include "comun/async.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "comun/url.hpp"
#include "contrato/errores.hpp"
#include "contrato/etiquetas.hpp"
#include "contrato/rutas.hpp"
#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/origen.hpp"
#include "variante/variante.hpp"
#include "ventanas/ayudas_ventana.hpp"
#include "ventanas/ganchos.hpp"
#include "ventanas/preferencias.hpp"
#include "ventanas/principal.hpp"

namespace tirk::recuperar {

using armazon::App;
using armazon::Hecho;

namespace {

// 50 waits of 100 ms: the dead window's label gets about 5 seconds to disappear.
constexpr std::size_t kEsperasRecreacion = 50;
constexpr std::chrono::milliseconds kPausaRecreacion{100};

std::optional<boost::urls::url> origen_web() {
    auto u = analizar_url(variante::actual().origen_web);
    if (!u) return std::nullopt;
    return std::move(*u);
}

}  // namespace

// ---- Kinds and texts --------------------------------------------------------------------------

std::string texto_motivo_fallo(const TipoFallo& tipo) {
    switch (tipo.clase) {
        case ClaseFallo::Navegador:
            return "navegador";
        case ClaseFallo::Renderizador:
            return "renderizador";
        case ClaseFallo::RenderizadorSinRespuesta:
            return "renderizador sin respuesta";
        case ClaseFallo::Marco:
            return "marco";
        case ClaseFallo::Utilidad:
            return "utilidad";
        case ClaseFallo::Gpu:
            return "gpu";
        case ClaseFallo::Desconocido:
            return fmt::format("desconocido({})", tipo.numero);
        case ClaseFallo::SinRespuestaAlPuente:
            return "ventana sin respuesta al puente";
    }
    return "desconocido";
}

std::string_view texto_razon(armazon::RazonFallo razon) {
    using armazon::RazonFallo;
    switch (razon) {
        case RazonFallo::Inesperada:
            return "inesperado";
        case RazonFallo::SinRespuesta:
            return "sin respuesta";
        case RazonFallo::Terminado:
            return "terminado";
        case RazonFallo::SeCayo:
            return "se cayó";
        case RazonFallo::NoArranco:
            return "no arrancó";
        case RazonFallo::SinMemoria:
            return "sin memoria";
        case RazonFallo::PerfilBorrado:
            return "perfil borrado";
    }
    return "desconocido";
}

std::string_view texto_remedio(Remedio remedio) {
    switch (remedio) {
        case Remedio::SoloRegistro:
            return "solo registro";
        case Remedio::VueltaAlArranque:
            return "vuelta a la página de arranque";
        case Remedio::VentanaRecreada:
            return "ventana recreada";
        case Remedio::ReinicioDeLaApp:
            return "reinicio de la app";
        case Remedio::SinMasReintentos:
            return "sin más reintentos (ya se reinició)";
    }
    return "solo registro";
}

TipoFallo tipo_de_proceso(armazon::ProcesoWeb proceso) {
    using armazon::ProcesoWeb;
    switch (proceso) {
        case ProcesoWeb::Navegador:
            return {ClaseFallo::Navegador, 0};
        case ProcesoWeb::Renderizador:
            return {ClaseFallo::Renderizador, 0};
        case ProcesoWeb::RenderizadorSinRespuesta:
            return {ClaseFallo::RenderizadorSinRespuesta, 0};
        case ProcesoWeb::Marco:
            return {ClaseFallo::Marco, 0};
        case ProcesoWeb::Utilidad:
            return {ClaseFallo::Utilidad, 0};
        case ProcesoWeb::Gpu:
            return {ClaseFallo::Gpu, 0};
        case ProcesoWeb::AyudanteSandbox:
        case ProcesoWeb::Otro:
            break;
    }
    return {ClaseFallo::Desconocido, static_cast<std::int32_t>(proceso)};
}

// ---- Decision ---------------------------------------------------------------------------------

std::size_t podar_fallos(std::vector<std::uint64_t>& fallos, std::uint64_t ahora) {
    std::erase_if(fallos,
                  [ahora](std::uint64_t t) { return transcurrido(ahora, t) >= kVentanaFallosMs; });
    return fallos.size();
}

// The log-only kinds are sorted out first, so they cannot lead to a restart. Under the limit,
// browser and GPU failures get a new window and the rest just a navigation. Over it the app
// restarts, unless this run itself came from such a restart; giving up then prevents an endless
// restart loop.
Remedio elegir_remedio(const TipoFallo& tipo, bool bajo_el_limite, bool reiniciada_por_fallo) {
    switch (tipo.clase) {
        case ClaseFallo::Marco:
        case ClaseFallo::Utilidad:
        case ClaseFallo::Desconocido:
            return Remedio::SoloRegistro;
        default:
            break;
    }
    if (bajo_el_limite) {
        if (tipo.clase == ClaseFallo::Navegador || tipo.clase == ClaseFallo::Gpu) {
            return Remedio::VentanaRecreada;
        }
        return Remedio::VueltaAlArranque;
    }
    return reiniciada_por_fallo ? Remedio::SinMasReintentos : Remedio::ReinicioDeLaApp;
}

// A full line reads, for instance: "ventana: falló el proceso «gpu» del motor web, motivo: se
// cayó, código de salida 5; app A, web ?, sin recarga por versión; remedio: ventana recreada".
// Reason and exit code appear only when present, and "?" marks an unknown web version. A null
// vigia gives a short line without these details.
std::string linea_de_fallo(const TipoFallo& tipo, std::optional<armazon::RazonFallo> motivo,
                           std::optional<std::int32_t> codigo_salida, const Vigia* vigia,
                           std::uint64_t ahora, std::string_view version_app, Remedio remedio) {
    if (vigia == nullptr) {
        return fmt::format("ventana: fallo {} (estado del vigía envenenado)",
                           texto_motivo_fallo(tipo));
    }
    std::string linea =
        tipo.clase == ClaseFallo::SinRespuestaAlPuente
            ? std::string("ventana: la web no responde al puente")
            : fmt::format("ventana: falló el proceso «{}» del motor web", texto_motivo_fallo(tipo));
    if (motivo) linea += fmt::format(", motivo: {}", texto_razon(*motivo));
    if (codigo_salida) linea += fmt::format(", código de salida {}", *codigo_salida);
    linea += fmt::format("; app {}, web {}", version_app, vigia->version_web.value_or("?"));
    // A reload older than kRecargaRecienteMs no longer counts as related, and the line then reads
    // as if none had been asked for.
    if (vigia->recarga && transcurrido(ahora, vigia->recarga->pedida_ms) <= kRecargaRecienteMs) {
        if (vigia->recarga->version) {
            linea += fmt::format(", tras recargar por versión (→ {})", *vigia->recarga->version);
        } else {
            linea += ", tras recargar por versión";
        }
    } else {
        linea += ", sin recarga por versión";
    }
    linea += fmt::format("; remedio: {}", texto_remedio(remedio));
    return linea;
}

void decidir_remedio(const App& app, TipoFallo tipo, std::optional<armazon::RazonFallo> motivo,
                     std::optional<std::int32_t> codigo_salida) {
    auto* estado = app.intentar_estado<Estado>();
    if (estado == nullptr) return;
    const std::uint64_t ahora = estado->ahora_ms();

    // If the lock fails, the count is taken as under the limit, so a milder remedy is chosen
    // rather than a restart.
    bool bajo_el_limite = true;
    if (auto fallos = estado->fallos_recientes.bloquear()) {
        // The failure in hand is not counted yet: were the limit 3, the fourth failure inside the
        // window would find 3 earlier ones and be the first to go over.
        bajo_el_limite = podar_fallos(**fallos, ahora) < kLimiteFallos;
    }
    const Remedio remedio = elegir_remedio(tipo, bajo_el_limite, estado->reiniciada_por_fallo);

    std::string linea;
    // The line is made under the lock, which ends with this if. volver_al_arranque below takes the
    // same lock, so it must not still be held then.
    if (auto vigia = estado->vigia.bloquear()) {
        linea = linea_de_fallo(tipo, motivo, codigo_salida, &**vigia, ahora,
                               app.info_paquete().version, remedio);
    } else {
        linea = linea_de_fallo(tipo, motivo, codigo_salida, nullptr, ahora, "", remedio);
    }
    if (remedio == Remedio::SoloRegistro) {
        log::warn(kObjetivo, "{}", linea);
    } else {
        log::error(kObjetivo, "{}", linea);
    }

    // Only remedies tried inside this process are recorded. As old entries age out, the count
    // falls below the limit again and these remedies become available once more, even after
    // SinMasReintentos.
    if (remedio == Remedio::VueltaAlArranque || remedio == Remedio::VentanaRecreada) {
        if (auto fallos = estado->fallos_recientes.bloquear()) (*fallos)->push_back(ahora);
    }

    switch (remedio) {
        case Remedio::VentanaRecreada:
            // The route is read now, while the old window still exists; once it is destroyed there
            // is no address to take it from.
            lanzar_recreacion(app, ruta_actual_principal(app));
            break;
        case Remedio::VueltaAlArranque:
            if (auto hecho = volver_al_arranque(app, ruta_actual_principal(app)); !hecho) {
                log::warn(kObjetivo, "ventana: no se pudo volver al arranque ({}); se recrea",
                          hecho.error());
                lanzar_recreacion(app, ruta_actual_principal(app));
            }
            break;
        case Remedio::ReinicioDeLaApp:
            reiniciar_con_marca(app);
            break;
        case Remedio::SoloRegistro:
        case Remedio::SinMasReintentos:
            break;
    }
}

// ---- Watch ------------------------------------------------------------------------------------

AccionVigia revisar_vigia(Vigia& vigia, std::uint64_t ahora, const Observacion& observacion) {
    const bool vigilada = observacion.visible && !observacion.minimizada && vigia.latido_visto &&
                          !observacion.en_pagina_local;
    if (!vigilada) {
        // Time spent unwatched must not count as silence: without this reset, a window shown again
        // after a long time hidden would be pinged at once.
        vigia.ultimo_latido_ms = ahora;
        vigia.ping.reset();
        return AccionVigia::Nada;
    }
    if (vigia.ping) {
        if (transcurrido(ahora, vigia.ping->enviado_ms) < vigia.ping->plazo_ms) {
            return AccionVigia::Nada;
        }
        // A ping still pending at its deadline is reported once. The silence clock restarts with
        // it, so the next report needs a full new silence and another ping.
        vigia.ping.reset();
        vigia.ultimo_latido_ms = ahora;
        return AccionVigia::Informar;
    }
    // Loading has its own limit. For a page silent since 0, the first pass at or after the limit
    // pings it, and the first pass kPlazoPingMs or more after that reports it.
    const std::uint64_t limite = vigia.en_carga ? kSilencioEnCargaMs : kSilencioMs;
    if (transcurrido(ahora, vigia.ultimo_latido_ms) < limite) return AccionVigia::Nada;
    vigia.ping = PingPendiente{ahora, kPlazoPingMs};
    return AccionVigia::Preguntar;
}

void preguntar_a_la_web(const App& app) {
    static_cast<void>(emitir_a_ventana_o_avisar(app, etiqueta::kPrincipal, evento::kPing,
                                                carga::ping(), kObjetivo, aviso_evento::kPing));
}

void pasada_recuperar(const App& app) {
    auto* estado = app.intentar_estado<Estado>();
    // During a rebuild a missing or silent window is expected, so the pass does nothing.
    if (estado == nullptr || estado->recreando.load()) return;
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return;

    Observacion obs;
    // A failed visibility query counts as hidden and suspends the watch; a failed minimized query
    // counts as not minimized and keeps it going.
    obs.visible = ventana->es_visible().value_or(false);
    if (obs.visible) obs.minimizada = ventana->esta_minimizada().value_or(false);
    obs.en_pagina_local = armazon::muestra_pagina_local(app, etiqueta::kPrincipal);

    AccionVigia accion = AccionVigia::Nada;
    {
        auto vigia = estado->vigia.bloquear();
        if (!vigia) return;
        accion = revisar_vigia(**vigia, estado->ahora_ms(), obs);
    }
    if (accion == AccionVigia::Preguntar) {
        preguntar_a_la_web(app);
    } else if (accion == AccionVigia::Informar) {
        decidir_remedio(app, TipoFallo{ClaseFallo::SinRespuestaAlPuente, 0}, std::nullopt,
                        std::nullopt);
    }
}

boost::asio::awaitable<void> tarea_recuperar(armazon::AppDebil app) {
    auto& ejecutor = ejecutor_del_proceso();
    for (;;) {
        co_await ejecutor.esperar(std::chrono::milliseconds(kIntervaloMs));
        // The strong handle lives for one pass and is dropped before the next wait, so this
        // endless task does not keep the app alive; once the app is gone, the task ends.
        auto fuerte = app.fuerte();
        if (!fuerte) co_return;
        pasada_recuperar(*fuerte);
    }
}

// ---- Failure listener -------------------------------------------------------------------------

void escuchar_fallos_proceso(const App& app, armazon::Ventana& ventana) {
    // The window belongs to the application: a strong handle here would keep it alive forever.
    auto hecho =
        ventana.escuchar_fallo_proceso([debil = app.debil()](const armazon::FalloProceso& fallo) {
            auto fuerte = debil.fuerte();
            if (!fuerte) return;
            const TipoFallo tipo = tipo_de_proceso(fallo.tipo);
            // The callback only copies the values and hands the work to the executor, because the
            // remedy may destroy the very window that is raising this event. The captured strong
            // handle keeps the app alive until the job has run.
            ejecutor_del_proceso().lanzar(std::function<void()>(
                [a = std::move(*fuerte), tipo, razon = fallo.razon, codigo = fallo.codigo_salida] {
                    decidir_remedio(a, tipo, razon, codigo);
                }));
        });
    if (hecho) {
        log::info(kObjetivoVigia, "ventana: escuchando los fallos del motor web");
    } else {
        log::warn(kObjetivoVigia, "ventana: no se pudo escuchar los fallos del motor web: {}",
                  hecho.error());
    }
}

// ---- Remedies ---------------------------------------------------------------------------------

std::string direccion_de_recarga(boost::urls::url base, const std::optional<std::string>& ruta) {
    // The old query and fragment go first, so parameters from an earlier recovery do not pile up.
    // The result carries recarga=1 and, if there is a route, a form-encoded ruta.
    base.remove_fragment();
    base.remove_query();
    std::vector<std::pair<std::string, std::string>> pares{{"recarga", "1"}};
    if (ruta) pares.emplace_back("ruta", *ruta);
    base.set_encoded_query(codificar_formulario(pares));
    return std::string(base.buffer());
}

std::string texto_marca(std::uint64_t unix_s) { return std::to_string(unix_s); }

std::optional<std::string> ruta_de_direccion(std::string_view direccion,
                                             const boost::urls::url& origen) {
    auto u = analizar_url(direccion);
    if (!u || !mismo_origen(*u, origen)) return std::nullopt;
    // The path and query as the page wrote them: the service may tell "|" from "%7C".
    const std::string escrita = escribir_como_navegador(*u, direccion);
    const auto inicio = escrita.find('/', escrita.find("//") + 2);
    std::string ruta = inicio == std::string::npos ? "/" : escrita.substr(inicio);
    ruta = ruta.substr(0, ruta.find('#'));
    auto valida = validar_ruta_chat(ruta);
    if (!valida) return std::nullopt;
    return std::move(*valida);
}

std::optional<std::string> ruta_actual_principal(const App& app) {
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return std::nullopt;
    auto direccion = ventana->direccion();
    auto origen = origen_web();
    if (!direccion || !origen) return std::nullopt;
    return ruta_de_direccion(*direccion, *origen);
}

Hecho volver_al_arranque(const App& app, std::optional<std::string> ruta) {
    auto ventana = app.ventana(etiqueta::kPrincipal);
    if (!ventana) return std::unexpected(std::string(error_pagina::kSinVentana));

    std::optional<boost::urls::url> base;
    auto* estado = app.intentar_estado<Estado>();
    if (estado != nullptr) {
        if (auto d = estado->direccion_arranque.bloquear()) base = **d;
        // The watch is reset before navigating: the new page starts with a fresh silence clock and
        // the loading limit, and a ping sent to the old page can no longer expire.
        if (auto vigia = estado->vigia.bloquear()) {
            (*vigia)->ultimo_latido_ms = estado->ahora_ms();
            (*vigia)->en_carga = true;
            (*vigia)->ping.reset();
        }
    }
    if (!base) base = boost::urls::url(armazon::kDireccionInicio);
    return ventana->navegar(direccion_de_recarga(std::move(*base), ruta));
}

void lanzar_recreacion(const App& app, std::optional<std::string> ruta) {
    auto* estado = app.intentar_estado<Estado>();
    if (estado == nullptr) return;
    // exchange lets only the first caller through. The flag stays set until
    // recrear_ventana_principal has tried the build.
    if (estado->recreando.exchange(true)) return;
    ejecutor_del_proceso().lanzar(
        [app, ruta = std::move(ruta)]() mutable { return destruir_ventana_muerta(app, ruta); });
}

// Takes its arguments by value because the coroutine outlives the lambda call that starts it and
// must keep them in its own frame across the waits.
boost::asio::awaitable<void> destruir_ventana_muerta(App app, std::optional<std::string> ruta) {
    if (auto ventana = app.ventana(etiqueta::kPrincipal)) {
        if (auto hecho = ventana->destruir(); !hecho) {
            log::warn(kObjetivo, "ventana: no se pudo destruir la ventana muerta: {}",
                      hecho.error());
        }
    }
    auto& ejecutor = ejecutor_del_proceso();
    // The new window uses the same label, so the old one should be gone first. When the time runs
    // out the build is tried anyway, and a failure is handled there.
    for (std::size_t i = 0; i < kEsperasRecreacion; ++i) {
        if (!app.ventana(etiqueta::kPrincipal)) break;
        co_await ejecutor.esperar(kPausaRecreacion);
    }
    auto enviado =
        app.en_hilo_principal([app, ruta]() mutable { recrear_ventana_principal(app, ruta); });
    if (!enviado) {
        log::error(kObjetivo, "ventana: sin hilo principal para recrearla ({}); se reinicia la app",
                   enviado.error());
        reiniciar_con_marca(app);
    }
}

void recrear_ventana_principal(const App& app, std::optional<std::string> ruta) {
    // Starts as an error so that a web origin that does not parse takes the same failure path as a
    // failed build.
    Hecho hecho = std::unexpected(std::string("origen web no válido"));
    if (auto origen = origen_web()) {
        hecho = crear_ventana_principal(app, *origen, ruta, true, true);
        if (hecho) aplicar_preferencias_ventana(app);
    }
    // Cleared whether or not the build worked; left set, it would block the watch and every later
    // rebuild.
    if (auto* estado = app.intentar_estado<Estado>()) estado->recreando.store(false);
    if (!hecho) {
        log::error(kObjetivo, "ventana: no se pudo recrear ({}); se reinicia la app",
                   hecho.error());
        reiniciar_con_marca(app);
    }
    log::info(kObjetivo, "ventana: recreada");
    traer_ventana_al_frente(app);
}

void reiniciar_con_marca(const App& app) {
    if (auto ruta = ruta_reinicio_por_fallo(app)) {
        std::error_code ec;
        // The folder error is not looked at, because the write that follows fails too and reports
        // it. The mark is written before the restart so that the next process can find it, but a
        // failed write does not prevent the restart.
        crear_carpetas(ruta->parent_path(), ec);
        if (auto r = escribir_atomico(*ruta, texto_marca(reloj().unix_s())); !r) {
            log::warn(kObjetivo, "ventana: no se pudo dejar la marca de reinicio: {}",
                      r.error().message());
        }
    }
    app.reiniciar();
}

// ---- Page command -------------------------------------------------------------------------------

namespace {

struct ArgsRecargar {
    std::optional<std::string> ruta;
    std::optional<std::string> version;
};
const Argumentos<ArgsRecargar> kArgsRecargar{{"ruta", &ArgsRecargar::ruta},
                                             {"version", &ArgsRecargar::version}};

void comando_recargar(armazon::Invocacion inv) {
    auto args = kArgsRecargar.leer(inv);
    if (!args) return;
    const App app = inv.app();
    std::optional<std::string> ruta;
    if (args->ruta) {
        // An invalid route is dropped rather than refused: the reload still happens, without it.
        if (auto valida = validar_ruta_chat(*args->ruta)) ruta = std::move(*valida);
    }
    const auto& version = args->version;
    // Recorded before navigating, so that a failure soon after is logged as following a version
    // reload. Text that is not a web version is not kept, but the reload still counts.
    if (version) {
        if (auto* estado = app.intentar_estado<Estado>()) {
            if (auto vigia = estado->vigia.bloquear()) {
                (*vigia)->recarga = RecargaPedida{estado->ahora_ms(), es_version_web(*version)
                                                                          ? std::optional(*version)
                                                                          : std::nullopt};
            }
        }
    }
    // The page's text goes to the log quoted and cut, so that it cannot forge lines.
    log::info(kObjetivo, "ventana: recarga pedida por la web (versión nueva: {})",
              version ? dato_para_log(*version, 64) : std::string("no"));
    if (auto hecho = volver_al_arranque(app, std::move(ruta)); !hecho) {
        inv.respondedor().rechazar(hecho.error());
        return;
    }
    inv.respondedor().resolver(nullptr);
}

}  // namespace

Hecho registrar_comando_recargar(const App& destino) {
    return registrar_comando(destino, "tirk_recargar", comando_recargar);
}

armazon::AlNavegar filtro_de_ventana(const armazon::App& app, boost::urls::url permitida) {
    return filtro_para_ventana(app, ganchos_programa(app).navegacion, std::move(permitida));
}

}  // namespace tirk::recuperar

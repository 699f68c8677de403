/*
 * Keeps the installed program up to date in the background. A long-running coroutine first asks
 * whether this installation can be replaced at all, then repeats an attempt until one installs an
 * update, the program closes, or the application is gone. Each attempt runs on the blocking pool
 * and comes back as one of three results: installed, nothing new, or a failure with its text.
 * After an installation the version is stored in shared state and the menu offers the restart.
 */
#include "bandeja/actualizador.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bandeja/bandeja.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "comun/url.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "plataforma/armazon/complementos.hpp"
#include "variante/variante.hpp"

namespace tirk {

namespace {

constexpr std::array<std::string_view, 5> kTextoReinicio = {
    "Reiniciar para actualizar a {v}", "Restart to update to {v}",
    "Reiniciar para atualizar para {v}", "Redémarrer pour passer à {v}", "Neu starten für {v}"};

// The attempt as a coroutine of its own: it holds its arguments in its frame while it runs on
// the blocking pool.
boost::asio::awaitable<ResultadoActualizacion> intento(armazon::App app, std::string punto) {
    co_return revisar_actualizacion(app, punto);
}

}  // namespace

// Blocks while it searches, downloads and installs, which is why the task runs it through intento
// on the blocking pool. Every failure is returned as a value, with the first failing step ending
// the attempt.
ResultadoActualizacion revisar_actualizacion(const armazon::App& app, std::string_view punto) {
    if (auto url = analizar_url(punto); !url) {
        return FalloActualizacion{"endpoint inválido: " + url.error()};
    }
    auto actualizador = app.complemento<armazon::Actualizador>();
    if (!actualizador) return FalloActualizacion{"sin actualizador"};
    if (auto r = actualizador->fijar_puntos({std::string(punto)}); !r) {
        return FalloActualizacion{r.error()};
    }
    auto hallada = actualizador->buscar();
    if (!hallada) return FalloActualizacion{hallada.error()};
    // Two levels are tested: the outer one says whether the search worked, the inner one whether
    // it found anything. An empty inner value is a normal outcome, not a failure.
    if (!*hallada) return SinActualizacion{};
    log::info(kObjetivoActualizador, "actualizador: descargando {}", (*hallada)->version);
    if (auto r = actualizador->descargar_e_instalar(
            **hallada, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
        !r) {
        return FalloActualizacion{r.error()};
    }
    return ActualizacionInstalada{(*hallada)->version};
}

void ofrecer_reinicio(const armazon::App& app, std::uint8_t idioma, const std::string& version) {
    // Stored before the menu is touched, so the waiting version is recorded even when there is no
    // menu item to show it.
    if (auto* lista = app.intentar_estado<ActualizacionLista>()) {
        if (auto v = lista->version.bloquear()) **v = version;
    }
    // An index outside the table falls back to the first text, the Spanish one. Language 1 with
    // version 2.1.0 gives "Restart to update to 2.1.0".
    const std::string texto = rellenar_plantilla(
        kTextoReinicio[idioma < kTextoReinicio.size() ? idioma : 0], {{"v", version}});
    auto* elemento = app.intentar_estado<ElementoActualizar>();
    if (elemento == nullptr) {
        log::warn(kObjetivoActualizador, "sin menú para ofrecer el reinicio");
        return;
    }
    auto r = elemento->elemento.fijar_texto(texto);
    // Enabled only once the text is set, so a failure there does not leave an active item with the
    // wrong label; either error ends in the same warning.
    if (r) r = elemento->elemento.fijar_activo(true);
    if (!r)
        log::warn(kObjetivoActualizador, "no se pudo ofrecer el reinicio en el menú: {}",
                  r.error());
}

// The weak handle and the address are taken by value and live in the coroutine's frame, but the
// executor is a reference and must outlive the task.
boost::asio::awaitable<void> tarea_actualizador(armazon::AppDebil debil, std::uint8_t idioma,
                                                std::string punto, Ejecutor& ejecutor) {
    // An install this process cannot replace (system-wide, Flatpak, AppImage) is updated by
    // whoever installed it: said once, and nothing is fetched, now or later.
    {
        auto app = debil.fuerte();
        if (!app) co_return;
        auto actualizador = app->complemento<armazon::Actualizador>();
        // Without an updater component this counts as success and the loop starts; each attempt
        // then fails with "sin actualizador" and is logged.
        if (auto r = actualizador ? actualizador->instalable() : armazon::Hecho{}; !r) {
            log::info(kObjetivoActualizador,
                      "actualizador: esta instalación no se actualiza aquí: {}", r.error());
            co_return;
        }
    }
    for (;;) {
        // The application is held only while an attempt runs: a task that waits six hours must
        // not keep a closed application alive.
        {
            auto app = debil.fuerte();
            if (!app) co_return;
            // The coroutine is suspended here, not its thread, while the pool does the work. The
            // strong handle in this block keeps the application alive until the result is in.
            const ResultadoActualizacion r = co_await boost::asio::co_spawn(
                ejecutor.ejecutor_bloqueo(), intento(*app, punto), boost::asio::use_awaitable);
            // Stopped by the exit clean-up: nothing to report, and no further attempt.
            if (auto a = app->complemento<armazon::Actualizador>(); a && a->cerrando()) co_return;
            if (const auto* instalada = std::get_if<ActualizacionInstalada>(&r)) {
                ofrecer_reinicio(*app, idioma, instalada->version);
                // The task ends after the first installation, so no further search runs before the
                // restart.
                co_return;
            }
            if (const auto* fallo = std::get_if<FalloActualizacion>(&r)) {
                log::warn(kObjetivoActualizador,
                          "actualizador: se sigue con la versión instalada: {}", fallo->texto);
            } else {
                log::info(kObjetivoActualizador, "actualizador: al día");
            }
        }
        // Reached after a failure as well as when nothing was found, so both are retried at the
        // same interval.
        co_await ejecutor.esperar(kIntervaloActualizador);
    }
}

void lanzar_tarea_actualizador(const armazon::App& app, std::uint8_t idioma) {
    Ejecutor& ejecutor = ejecutor_del_proceso();
    // The address is copied into a string of its own because the task goes on after this function
    // returns.
    ejecutor.lanzar(tarea_actualizador(
        app.debil(), idioma, std::string(variante::actual().direccion_actualizaciones), ejecutor));
}

}  // namespace tirk

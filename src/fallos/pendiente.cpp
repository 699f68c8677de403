// The crash report waiting on disk, and the thread that sends one report for a caller that
// may only wait a bounded time.

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/esquema.hpp"
#include "comun/reloj.hpp"
#include "fallos/detalle_envios.hpp"
#include "fallos/fallos.hpp"

namespace tirk {

namespace {

const json::Registro<Pendiente> kPendiente{"Pendiente",
                                           {
                                               {"evento", &Pendiente::evento},
                                               {"intentos", &Pendiente::intentos},
                                               {"creado", &Pendiente::creado},
                                           },
                                           {.orden = json::Orden::campos}};

// Carries the one answer of a sender thread back to the caller that may have stopped
// waiting for it.
struct Canal {
    std::mutex mutex;
    std::condition_variable cambio;
    std::optional<ResultadoEnvio> resultado;
    bool terminado = false;

    void entregar(ResultadoEnvio r) {
        {
            std::lock_guard bloqueo(mutex);
            if (!resultado) resultado = std::move(r);
        }
        cambio.notify_all();
    }
    void terminar() {
        {
            std::lock_guard bloqueo(mutex);
            terminado = true;
        }
        cambio.notify_all();
    }
};

// Marks the channel ended however the sender's body ends, a fatal error included.
struct AlTerminar {
    std::shared_ptr<Canal> canal;
    ~AlTerminar() { canal->terminar(); }
};

// The process clock may be a test's, which does not wake waiters: the wait goes in short
// real steps and reads that clock between them. An answer wakes the wait at once.
constexpr auto kPasoEspera = std::chrono::milliseconds(20);

}  // namespace

std::string escribir_pendiente(const Pendiente& pendiente) {
    return fmt::format(R"({{"evento":{},"intentos":{},"creado":{}}})",
                       json::escribir(pendiente.evento), pendiente.intentos, pendiente.creado);
}

std::expected<Pendiente, std::string> leer_pendiente(std::string_view texto) {
    return kPendiente.leer_texto(texto);
}

std::expected<void, std::string> guardar_pendiente(const std::filesystem::path& carpeta,
                                                   const Pendiente& pendiente) {
    std::error_code ec;
    crear_carpetas(carpeta, ec);
    if (ec) return std::unexpected(ec.message());
    if (auto escrito = escribir_atomico(carpeta / kArchivoPendiente, escribir_pendiente(pendiente));
        !escrito) {
        return std::unexpected(escrito.error().message());
    }
    return {};
}

ResultadoEnvio enviar_a_sentry(const ConfigSentry& destino, const json::Valor& evento,
                               std::chrono::milliseconds limite) {
    auto canal = std::make_shared<Canal>();
    // The caller stops waiting at its limit; the thread runs on until its transfer ends, and
    // the exit's wait joins it.
    auto hilo =
        detalle::lanzar_hilo_de_envio("tirk-fallo-sentry", [canal, destino, evento, limite]() {
            AlTerminar al_terminar{canal};
            canal->entregar(
                post_evento_sentry(destino.url_store, cabecera_sentry(destino), evento, limite));
        });
    if (!hilo) return std::unexpected(std::move(hilo.error()));

    auto& r = reloj();
    const auto plazo = r.monotono() + limite;
    std::unique_lock bloqueo(canal->mutex);
    while (!canal->resultado && !canal->terminado) {
        const auto ahora = r.monotono();
        if (ahora >= plazo) break;
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(plazo - ahora);
        canal->cambio.wait_for(bloqueo,
                               std::min(resta + std::chrono::milliseconds(1), kPasoEspera));
    }
    if (canal->resultado) return std::move(*canal->resultado);
    return std::unexpected(std::string(kSinRespuesta));
}

}  // namespace tirk

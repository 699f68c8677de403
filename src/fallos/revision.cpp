// The review, once per start, of a crash report that an earlier run saved and did not
// deliver.

#include <fmt/core.h>

#include <string>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"

namespace tirk {

namespace {

constexpr auto kLimiteRevision = std::chrono::seconds(15);
constexpr std::string_view kMotivoIntentos = "tres intentos sin éxito";
constexpr std::string_view kMotivoEdad = "más de siete días";

bool es_utf8(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size();) {
        const auto largo = detalle::largo_utf8(texto.substr(i));
        if (largo == 0) return false;
        i += largo;
    }
    return true;
}

enum class Lectura { ausente, leido, fallo, danado };

struct Leido {
    Lectura como;
    std::string contenido;  // the text, or the reason
};

Leido leer_archivo(const std::filesystem::path& ruta) {
    auto texto = leer_acotado(ruta, kTopePendiente);
    if (!texto) {
        const auto error = texto.error();
        if (error == std::errc::no_such_file_or_directory) return {Lectura::ausente, {}};
        if (error == std::errc::file_too_large) {
            return {Lectura::danado, fmt::format("ocupa más de {} bytes", kTopePendiente)};
        }
        return {Lectura::fallo, error.message()};
    }
    if (!es_utf8(*texto)) return {Lectura::fallo, "el contenido no es UTF-8 válido"};
    return {Lectura::leido, std::move(*texto)};
}

void borrar_tras(const std::filesystem::path& ruta) {
    std::error_code ec;
    if (!std::filesystem::remove(ruta, ec) || ec) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        log::warn(kObjetivoFallos, "fallos: no se pudo borrar {}: {}", kArchivoPendiente,
                  ec.message());
    }
}

void revisar(const ContextoFallos& contexto) {
    const auto ahora = reloj().unix_ms();
    const auto ruta = contexto.carpeta / kArchivoPendiente;

    if (!contexto.destino) {
        std::error_code ec;
        if (std::filesystem::symlink_status(ruta, ec).type() !=
                std::filesystem::file_type::not_found &&
            !ec) {
            log::info(kObjetivoFallos,
                      "fallos: hay un fallo pendiente, pero esta build no tiene DSN de Sentry");
        }
        return;
    }

    auto leido = leer_archivo(ruta);
    switch (leido.como) {
        case Lectura::ausente:
            return;
        case Lectura::fallo:
            log::warn(kObjetivoFallos, "fallos: no se pudo leer {}: {}", kArchivoPendiente,
                      leido.contenido);
            return;
        case Lectura::danado: {
            log::warn(kObjetivoFallos, "fallos: {} dañado, se borra: {}", kArchivoPendiente,
                      leido.contenido);
            std::error_code ec;
            std::filesystem::remove(ruta, ec);
            return;
        }
        case Lectura::leido:
            break;
    }

    auto pendiente = leer_pendiente(leido.contenido);
    if (!pendiente) {
        log::warn(kObjetivoFallos, "fallos: {} dañado, se borra: {}", kArchivoPendiente,
                  pendiente.error());
        std::error_code ec;
        std::filesystem::remove(ruta, ec);
        return;
    }

    const auto edad = ahora > pendiente->creado ? ahora - pendiente->creado : 0;
    std::string_view motivo;
    if (pendiente->intentos >= kTopeIntentos) {
        motivo = kMotivoIntentos;
    } else if (edad > kTopeEdadMs) {
        motivo = kMotivoEdad;
    }
    if (!motivo.empty()) {
        log::warn(kObjetivoFallos, "fallos: se descarta el fallo pendiente ({})", motivo);
        borrar_tras(ruta);
        return;
    }

    const auto resultado = enviar_a_sentry(*contexto.destino, pendiente->evento, kLimiteRevision);
    if (entregado(resultado)) {
        log::info(kObjetivoFallos, "fallos: el fallo pendiente llegó a Sentry");
        borrar_tras(ruta);
        return;
    }
    ++pendiente->intentos;
    log::info(kObjetivoFallos, "fallos: el fallo pendiente no se pudo mandar (intento {}): {}",
              pendiente->intentos, describir_envio(resultado));
    if (auto guardado = guardar_pendiente(contexto.carpeta, *pendiente); !guardado) {
        log::warn(kObjetivoFallos, "fallos: no se pudo guardar {}: {}", kArchivoPendiente,
                  guardado.error());
    }
}

}  // namespace

void revisar_fallo_pendiente(ContextoFallos contexto) {
    revisar(contexto);
    (void)detalle::consultar_empaquetada();
}

void lanzar_revision_fallos(ContextoFallos contexto) {
    auto hilo = lanzar_hilo("tirk-fallos", [contexto = std::move(contexto)]() mutable {
        revisar_fallo_pendiente(std::move(contexto));
    });
    if (!hilo) {
        log::warn(kObjetivoFallos, "fallos: no se pudo revisar los fallos anteriores: {}",
                  hilo.error());
        return;
    }
    hilo->soltar();
}

}  // namespace tirk

// The review, once per start, of a crash report that an earlier run saved and did not
// deliver.

#include <fmt/core.h>
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "comun/archivo.hpp"
#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "fallos/detalle_empaquetada.hpp"
#include "fallos/detalle_envios.hpp"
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

// Anything at the path that is not a readable UTF-8 file is damaged: left in place it would
// be warned about at every start, for ever.
Leido leer_archivo(const std::filesystem::path& ruta) {
    auto texto = leer_acotado(ruta, kTopePendiente);
    if (!texto) {
        const auto error = texto.error();
        if (error == std::errc::no_such_file_or_directory) {
            std::error_code ec;
            if (std::filesystem::is_symlink(std::filesystem::symlink_status(ruta, ec))) {
                return {Lectura::danado, "es un enlace a nada"};
            }
            return {Lectura::ausente, {}};
        }
        if (error == std::errc::too_many_symbolic_link_levels) {
            return {Lectura::danado, "es un enlace a nada"};
        }
        if (error == std::errc::file_too_large) {
            return {Lectura::danado, fmt::format("ocupa más de {} bytes", kTopePendiente)};
        }
        if (error == std::errc::is_a_directory) return {Lectura::danado, "es una carpeta"};
        if (error == std::errc::invalid_argument) {
            return {Lectura::danado, "no es un archivo corriente"};
        }
        return {Lectura::fallo, error.message()};
    }
    if (!es_utf8(*texto)) return {Lectura::danado, "el contenido no es UTF-8 válido"};
    return {Lectura::leido, std::move(*texto)};
}

// A crash of another run may save its report while this review sends the one it read: the
// review acts on the file only while it still holds the text that was read. What is left
// between the comparison and the act is a window of two system calls, not of a send.
bool sigue_igual(const std::filesystem::path& ruta, std::string_view leido) {
    auto ahora = leer_acotado(ruta, kTopePendiente);
    if (ahora && *ahora == leido) return true;
    log::info(kObjetivoFallos, "fallos: {} cambió durante la revisión; se deja como está",
              kArchivoPendiente);
    return false;
}

void borrar_tras(const std::filesystem::path& ruta) {
    std::error_code ec;
    if (!std::filesystem::remove(ruta, ec) || ec) {
        if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        log::warn(kObjetivoFallos, "fallos: no se pudo borrar {}: {}", kArchivoPendiente,
                  ec.message());
    }
}

// Whatever stands at the path goes, a folder with what it holds; a link goes, not its target.
void borrar_danado(const std::filesystem::path& ruta) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(ruta, ec))) {
        std::filesystem::remove_all(ruta, ec);
    } else {
        std::filesystem::remove(ruta, ec);
    }
}

// The pid in ".fallo-pendiente.json.<pid>.senal", the name under which the fatal-signal path
// writes a report before renaming it into place; none for any other name.
std::optional<pid_t> pid_de_resto(std::string_view nombre) {
    const auto prefijo = fmt::format(".{}.", kArchivoPendiente);
    constexpr std::string_view kSufijo = ".senal";
    if (!nombre.starts_with(prefijo) || !nombre.ends_with(kSufijo)) return std::nullopt;
    const auto cifras =
        nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - kSufijo.size());
    pid_t pid = 0;
    const auto [fin, error] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), pid);
    if (error != std::errc{} || fin != cifras.data() + cifras.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// A process killed while its signal handler wrote, or whose rename failed, leaves its
// temporary report behind; nothing else would ever remove it. A live process's is its own.
void quitar_restos_de_senal(const std::filesystem::path& carpeta) {
    std::error_code ec;
    for (const auto& entrada : std::filesystem::directory_iterator(carpeta, ec)) {
        const auto pid = pid_de_resto(entrada.path().filename().string());
        if (!pid || ::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code borrado;
        if (std::filesystem::remove(entrada.path(), borrado)) {
            log::info(kObjetivoFallos, "fallos: se borra el resto de un fallo del proceso {}",
                      *pid);
        }
    }
}

void revisar(const ContextoFallos& contexto) {
    const auto ahora = reloj().unix_ms();
    const auto ruta = contexto.carpeta / kArchivoPendiente;
    quitar_restos_de_senal(contexto.carpeta);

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
        case Lectura::danado:
            log::warn(kObjetivoFallos, "fallos: {} dañado, se borra: {}", kArchivoPendiente,
                      leido.contenido);
            borrar_danado(ruta);
            return;
        case Lectura::leido:
            break;
    }
    const std::string& texto = leido.contenido;

    auto pendiente = leer_pendiente(texto);
    if (!pendiente) {
        log::warn(kObjetivoFallos, "fallos: {} dañado, se borra: {}", kArchivoPendiente,
                  pendiente.error());
        if (sigue_igual(ruta, texto)) borrar_danado(ruta);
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
        if (sigue_igual(ruta, texto)) borrar_tras(ruta);
        return;
    }

    const auto resultado = enviar_a_sentry(*contexto.destino, pendiente->evento, kLimiteRevision);
    if (entregado(resultado)) {
        log::info(kObjetivoFallos, "fallos: el fallo pendiente llegó a Sentry");
        if (sigue_igual(ruta, texto)) borrar_tras(ruta);
        return;
    }
    ++pendiente->intentos;
    log::info(kObjetivoFallos, "fallos: el fallo pendiente no se pudo mandar (intento {}): {}",
              pendiente->intentos, describir_envio(resultado));
    if (!sigue_igual(ruta, texto)) return;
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
    // What it does after its send (the log, the saved attempt) must not meet the process's
    // tear-down: the exit's wait joins it with the senders.
    auto hilo =
        detalle::lanzar_hilo_de_envio("tirk-fallos", [contexto = std::move(contexto)]() mutable {
            revisar_fallo_pendiente(std::move(contexto));
        });
    if (!hilo) {
        log::warn(kObjetivoFallos, "fallos: no se pudo revisar los fallos anteriores: {}",
                  hilo.error());
    }
}

}  // namespace tirk

#pragma once

// Crash reports: where they go, what they carry, how they are scrubbed, the fatal-error hook
// that writes and sends them, the report waiting on disk, and its review at start.
//
// A fatal error (`fallo_fatal`, an uncaught exception, or a fatal signal) is logged, saved to
// "fallo-pendiente.json" in the app data folder before anything is sent, sent with a short
// budget, and handed on to whatever handled fatal errors before. What did not get out is sent
// again at the next start, or dropped after three tries or seven days.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "comun/fallo.hpp"
#include "comun/json.hpp"
#include "comun/log.hpp"
#include "comun/marca.hpp"
#include "comun/reloj.hpp"

namespace tirk {

// ---- Destination ------------------------------------------------------------------------

// Where crash reports go: the service's store endpoint and the project's public key.
struct ConfigSentry {
    std::string url_store;  // "https://<host>/api/<project>/store/"
    std::string clave;

    bool operator==(const ConfigSentry&) const = default;
};

// The destination built into the program (the TIRK_DSN_SENTRY build setting); absent when
// that setting is empty or malformed, and then reports are only logged and saved.
[[nodiscard]] std::optional<ConfigSentry> leer_dsn();
// The same reading of any DSN text: "https://<key>@<host>[:port]/<project number>".
[[nodiscard]] std::optional<ConfigSentry> leer_dsn(std::string_view dsn);

// The value of the "X-Sentry-Auth" header for this destination.
[[nodiscard]] std::string cabecera_sentry(const ConfigSentry& destino);

// ---- Scrubbing --------------------------------------------------------------------------

// First three bytes of the service's API tokens ("trkp_...", "trku_...").
inline constexpr std::string_view kPrefijoToken = "trk";

// Word by word: e-mail-like words ("@" or "%40", and a dot) become "[correo]", token-like
// words "[token]"; inside the others, the values of an address's query and fragment and every
// token that follows a byte that is no letter or digit become "[token]". From the first
// "Bearer " on, the text becomes "Bearer [token]"; after "Authorization" and a "Bearer",
// "Basic" or "Token" scheme (any letter case), the credential becomes "[token]" to the end of
// its line.
[[nodiscard]] std::string limpiar_tokens_y_correos(std::string_view texto);
// Only the account names of user folders ("/Users/<x>", "<drive>:\Users\<x>" in any letter
// case, "/home/<x>", also JSON-escaped or percent-encoded), the user's own home folder and
// account name, line by line, keeping every byte else, line ends included.
[[nodiscard]] std::string limpiar_carpetas_de_usuario(std::string_view texto);
// One line: user folders, then words.
[[nodiscard]] std::string limpiar_linea(std::string_view linea);
// A text of any number of lines, each scrubbed as a line; joined with single line feeds. A
// credential announced at the end of a line is cut on the next one.
[[nodiscard]] std::string limpiar_texto(std::string_view texto);
// Reads the user's home folder and account name for the scrubbing above; once, at start,
// before other threads scrub.
void leer_usuario_local();

// ---- Event ------------------------------------------------------------------------------

inline const std::string kVersionInforme = "tirk-escritorio@" + std::string(kVersion);
inline const std::string kClienteInforme = "tirk-escritorio/" + std::string(kVersion);

// A logged message is compared by this many bytes of it, and its report carries this many
// bytes of its scrubbed text: scrubbed first, so that no secret the cut goes through leaves
// its first part readable (a record is scrubbed only when it is reported, at most once an
// hour for each target and message).
inline constexpr std::size_t kTopeMensajeRegistrado = 8 * 1024;
// At most `tope` bytes of `texto`, never splitting a UTF-8 sequence.
[[nodiscard]] std::string_view recortar_utf8(std::string_view texto, std::size_t tope) noexcept;

// The event of a logged record: "level" "error" for an error, "warning" for anything else;
// the message scrubbed, then cut to `kTopeMensajeRegistrado` on a character; a fresh
// "event_id" (32 lowercase hex digits) and "timestamp" (Unix seconds on `reloj_evento`);
// keys in ascending byte order when written.
[[nodiscard]] json::Valor armar_evento(log::Nivel nivel, std::string_view mensaje,
                                       std::string_view logger, bool empaquetada,
                                       const Reloj& reloj_evento = reloj());

// The second element of a logged record's fingerprint: the scrubbed message without its
// digits, cut after 120 characters.
[[nodiscard]] std::string texto_agrupado(std::string_view mensaje_limpio);

// ---- Sending ----------------------------------------------------------------------------

// The HTTP status the service answered, or the HTTP client's description of the failure.
using ResultadoEnvio = std::expected<std::uint16_t, std::string>;

// How a send result reads in a log line: "Ok(503)", or Err("...") with the text quoted.
[[nodiscard]] std::string describir_envio(const ResultadoEnvio& resultado);
// A status from 200 to 299.
[[nodiscard]] bool entregado(const ResultadoEnvio& resultado);

struct OpcionesHttp {
    // Certificates to trust instead of the system's (a PEM file); empty: the system's.
    std::filesystem::path certificados_ca;
};

// POSTs the event as compact JSON with the "X-Sentry-Auth" header. `limite` bounds the whole
// exchange. Only the status line and headers of the answer are waited for.
[[nodiscard]] ResultadoEnvio post_evento_sentry(const std::string& url_store, std::string cabecera,
                                                const json::Valor& evento,
                                                std::chrono::milliseconds limite,
                                                const OpcionesHttp& opciones = {});

// Stops every report transfer at the process's end: those running are woken and fail with
// `kEnviosCerrados`, and later ones fail at once. Waits a few seconds at most for the running
// transfers and report threads to let go, and joins the threads that did; answers whether all
// did. The exit calls it, as it stops the downloads. Once a report has been sent, the process's
// end calls it again, before the exit handlers registered earlier: reports that outlast that
// wait too end the process at once with its status, the log flushed, without those handlers and
// the static destructors, whose clean-ups they would run into.
bool cerrar_envios_de_fallos();
inline constexpr std::string_view kEnviosCerrados = "el proceso termina: envío cancelado";

// Sends a logged record's event from a thread "tirk-rastro", 10 s at most; the outcome is
// dropped. Returns at once: only the process's end waits for the thread.
void tarea_enviar_rastro(std::string url_store, std::string cabecera, json::Valor evento);

// ---- Pending report ---------------------------------------------------------------------

inline constexpr std::string_view kArchivoPendiente = "fallo-pendiente.json";
// A larger file is not read: it counts as damaged.
inline constexpr std::size_t kTopePendiente = 1024 * 1024;

struct Pendiente {
    json::Valor evento;
    std::uint32_t intentos = 0;  // failed sends by the start-up review
    std::uint64_t creado = 0;    // Unix ms when the fatal error saved it; never rewritten

    bool operator==(const Pendiente&) const = default;
};

// {"evento":...,"intentos":N,"creado":N}, compact.
[[nodiscard]] std::string escribir_pendiente(const Pendiente& pendiente);
// Keys in any order, unknown keys skipped, or the array [evento, intentos, creado]; anything
// else (a missing or repeated key, a wrong type, trailing bytes) is the reason it is damaged.
[[nodiscard]] std::expected<Pendiente, std::string> leer_pendiente(std::string_view texto);

// Creates `carpeta` with its parents and replaces "fallo-pendiente.json" in it as a whole:
// a fatal error or a kill during the write leaves the previous report, never half of one.
[[nodiscard]] std::expected<void, std::string> guardar_pendiente(
    const std::filesystem::path& carpeta, const Pendiente& pendiente);

// Sends the event from a thread of its own ("tirk-fallo-sentry") and waits at most `limite`
// (on the process clock) for its answer; "sin respuesta a tiempo" when none came, also when
// that thread ended without one.
[[nodiscard]] ResultadoEnvio enviar_a_sentry(const ConfigSentry& destino, const json::Valor& evento,
                                             std::chrono::milliseconds limite);
inline constexpr std::string_view kSinRespuesta = "sin respuesta a tiempo";

// ---- Folder of pending reports ----------------------------------------------------------

// Keeps the first folder stored; later stores are ignored. Answers whether this one was kept.
bool fijar_carpeta_de_fallos(const std::filesystem::path& carpeta);
[[nodiscard]] std::optional<std::filesystem::path> carpeta_de_fallos();
// For tests, which start the program many times in one process: the next store is kept.
void olvidar_carpeta_de_fallos_para_prueba();

// ---- Start-up review --------------------------------------------------------------------

struct ContextoFallos {
    std::filesystem::path carpeta;
    std::optional<ConfigSentry> destino;
};

inline constexpr std::uint32_t kTopeIntentos = 3;
inline constexpr std::uint64_t kTopeEdadMs = 604'800'000;  // seven days

// Runs `revisar_fallo_pendiente` on a thread "tirk-fallos" and returns at once; the exit's
// wait (cerrar_envios_de_fallos) joins it.
void lanzar_revision_fallos(ContextoFallos contexto);
// One review of the pending report: send it again, drop it, or leave it.
void revisar_fallo_pendiente(ContextoFallos contexto);

// ---- Fatal-error hook -------------------------------------------------------------------

inline constexpr std::string_view kObjetivoFallos = "tirk_lib::fallos";
inline constexpr std::string_view kObjetivoPanic = "tirk_lib::fallos::panic";

struct EstadoGancho {
    std::optional<ConfigSentry> destino;
    GanchoFallo previo;
};

// One fatal error: log, build the event, save it, send it (2 s), drop the saved copy when
// delivered, then `previo`. Runs on the failing thread.
void gancho_panic(const EstadoGancho& estado, const InfoFallo& info);

// Installs, once per process, `gancho_panic` in front of the hook installed now, routes
// std::terminate to it, and puts handlers for SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL and
// SIGTRAP in
// front of the ones installed now. Whether the process is packaged is only asked when a report
// is built. Answers false when it had been installed already.
bool instalar_gancho_panic(std::optional<ConfigSentry> destino);

}  // namespace tirk

#pragma once

// Recovery of the main window: the watch that pings a silent page, the decision that picks a
// remedy for a failed web process or an unanswered ping, and the remedies themselves (back to
// the local start page, a rebuilt window, a restart with its marker). The shared record is
// `recuperar::Estado` (nucleo/recuperar_estado.hpp).
//
// Set-up, once, after `recuperar::Estado` is registered:
//
//   recuperar::registrar_comando_recargar(app);
//   ejecutor_del_proceso().lanzar([app] { return recuperar::tarea_recuperar(app.debil()); });
//
// and, at every build of the main window, `recuperar::escuchar_fallos_proceso(app, ventana)`.

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nucleo/recuperar_estado.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk::recuperar {

inline constexpr std::string_view kObjetivo = "tirk_lib::recuperar";
inline constexpr std::string_view kObjetivoVigia = "tirk_lib::vigia_windows";

inline constexpr std::uint64_t kIntervaloMs = 2'000;
inline constexpr std::uint64_t kSilencioMs = 45'000;
inline constexpr std::uint64_t kSilencioEnCargaMs = 120'000;
inline constexpr std::uint64_t kPlazoPingMs = 15'000;
inline constexpr std::uint64_t kPlazoPingInstanciaMs = 6'000;
inline constexpr std::uint64_t kVentanaFallosMs = 600'000;
inline constexpr std::size_t kLimiteFallos = 3;
inline constexpr std::uint64_t kRecargaRecienteMs = 120'000;

// The program's navigation filter (`GanchosPrograma`, ventanas/ganchos.hpp), for a web window
// whose pages may stay on `permitida`'s origin (and the local one); outside addresses go to the
// system's handler. Never empty: without the record it is a fatal error. The filter holds the
// application weakly: the window it is given to is the application's.
[[nodiscard]] armazon::AlNavegar filtro_de_ventana(const armazon::App& app,
                                                   boost::urls::url permitida);

// ---- Kinds of failure and remedies ----------------------------------------------------------

enum class ClaseFallo : std::uint8_t {
    Navegador,
    Renderizador,
    RenderizadorSinRespuesta,
    Marco,
    Utilidad,
    Gpu,
    Desconocido,
    SinRespuestaAlPuente,
};

struct TipoFallo {
    ClaseFallo clase = ClaseFallo::Desconocido;
    std::int32_t numero = 0;  // the web view's own kind number, for Desconocido
    friend bool operator==(const TipoFallo&, const TipoFallo&) = default;
};

enum class Remedio : std::uint8_t {
    SoloRegistro,
    VueltaAlArranque,
    VentanaRecreada,
    ReinicioDeLaApp,
    SinMasReintentos,
};

[[nodiscard]] std::string texto_motivo_fallo(const TipoFallo& tipo);
[[nodiscard]] std::string_view texto_razon(armazon::RazonFallo razon);
[[nodiscard]] std::string_view texto_remedio(Remedio remedio);

// The web view's process kinds as the recovery's kinds: the sandbox helper and the others are
// unknown to it, and keep their number for the log.
[[nodiscard]] TipoFallo tipo_de_proceso(armazon::ProcesoWeb proceso);

// Drops the failures 600,000 ms old or older, keeping the order; answers how many remain.
std::size_t podar_fallos(std::vector<std::uint64_t>& fallos, std::uint64_t ahora);

// The remedy for a failure, given whether fewer than three answered failures remain in the
// last ten minutes and whether this process comes from a recovery restart.
[[nodiscard]] Remedio elegir_remedio(const TipoFallo& tipo, bool bajo_el_limite,
                                     bool reiniciada_por_fallo);

// The log line of a decision; `vigia` null when its lock was poisoned.
[[nodiscard]] std::string linea_de_fallo(const TipoFallo& tipo,
                                         std::optional<armazon::RazonFallo> motivo,
                                         std::optional<std::int32_t> codigo_salida,
                                         const Vigia* vigia, std::uint64_t ahora,
                                         std::string_view version_app, Remedio remedio);

// Decides the remedy of one failure, logs it and applies it. Nothing without the state.
void decidir_remedio(const armazon::App& app, TipoFallo tipo,
                     std::optional<armazon::RazonFallo> motivo,
                     std::optional<std::int32_t> codigo_salida);

// ---- The watch ------------------------------------------------------------------------------

// What the watch saw of the main window in one pass.
struct Observacion {
    bool visible = false;
    bool minimizada = false;
    bool en_pagina_local = true;
};

enum class AccionVigia : std::uint8_t { Nada, Preguntar, Informar };

// One pass over the watch members, under `vigia`: resets the silence clock of a page that is
// not watched, records a ping after too long a silence, or expires an unanswered ping.
AccionVigia revisar_vigia(Vigia& vigia, std::uint64_t ahora, const Observacion& observacion);

// Sends "tirk:ping" with {} to "principal"; a failure is only logged.
void preguntar_a_la_web(const armazon::App& app);

// One whole pass of the watch (everything after the wait).
void pasada_recuperar(const armazon::App& app);

// Every 2 s on the process runtime, while the application lives.
boost::asio::awaitable<void> tarea_recuperar(armazon::AppDebil app);

// ---- Failure listener -------------------------------------------------------------------------

// Registers the window's web-process failure listener; each failure goes to `decidir_remedio`
// on a task of the process runtime. Logs its own outcome.
void escuchar_fallos_proceso(const armazon::App& app, armazon::Ventana& ventana);

// ---- Remedies
// ------------------------------------------------------------------------------------

// The address "principal" goes back to: the base without query or fragment, then
// recarga=1 and, with a route, ruta=<route> form-encoded.
[[nodiscard]] std::string direccion_de_recarga(boost::urls::url base,
                                               const std::optional<std::string>& ruta);

// The marker's content for a Unix second: decimal digits only.
[[nodiscard]] std::string texto_marca(std::uint64_t unix_s);

// The conversation "principal" shows on the variant's web origin, when valid.
[[nodiscard]] std::optional<std::string> ruta_actual_principal(const armazon::App& app);
// The same from an address and the allowed origin.
[[nodiscard]] std::optional<std::string> ruta_de_direccion(std::string_view direccion,
                                                           const boost::urls::url& origen_web);

// Sends "principal" back to the local start page; "sin_ventana" or the shell's text.
armazon::Hecho volver_al_arranque(const armazon::App& app, std::optional<std::string> ruta);

// Destroys and rebuilds "principal" once at a time.
void lanzar_recreacion(const armazon::App& app, std::optional<std::string> ruta);
boost::asio::awaitable<void> destruir_ventana_muerta(armazon::App app,
                                                     std::optional<std::string> ruta);
void recrear_ventana_principal(const armazon::App& app, std::optional<std::string> ruta);

// Leaves "reinicio-por-fallo.txt" and restarts the program. Never returns.
[[noreturn]] void reiniciar_con_marca(const armazon::App& app);

// ---- Page command ------------------------------------------------------------------------------

// "tirk_recargar".
armazon::Hecho registrar_comando_recargar(const armazon::App& app);

}  // namespace tirk::recuperar

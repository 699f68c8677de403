#pragma once

// The quick-access panel: a small always-on-top window "acceso-rapido" that opens next to the
// tray icon on the global shortcut, the tray icon, a panel deep link or the panel page's own
// request, hides when it loses the focus and is destroyed after some idle minutes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acceso/estado_acceso.hpp"
#include "comun/json.hpp"
#include "nucleo/ajustes.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk::acceso {

// ---- Opening and hiding (main thread) -----------------------------------------------------

// Opens the panel on `id` (or on the default row), or hides a visible one when the request is a
// toggle. Failures are logged and absorbed.
void abrir_panel(const armazon::App& app, std::optional<std::string> id, MotivoApertura motivo,
                 std::optional<json::Valor> archivos = std::nullopt);
// Body of the thread a panel deep link starts: the row of `org` and `canal` is opened on the
// main thread.
void abrir_panel_por_enlace(const armazon::App& app, std::string org, std::string canal);
// The global shortcut's handler: a press opens the panel once the main page has announced the
// feature, and brings the main window to the front before that.
void al_pulsar_atajo(armazon::App& app, const armazon::Atajo& atajo, armazon::EstadoAtajo estado);
[[nodiscard]] bool acceso_rapido_activo(const armazon::App& app);

void ocultar_panel(const armazon::App& app);
// Installed on the panel window: losing the focus hides it unless it is held open.
void manejar_evento_ventana_panel(const armazon::App& app, const armazon::EventoVentana& evento);

// An event with a null payload to the panel; another to any window. A label without a window
// reaches nobody and succeeds.
armazon::Hecho emitir_al_panel(const armazon::App& app, std::string_view evento);
armazon::Hecho emitir_a_ventana(const armazon::App& app, std::string_view etiqueta,
                                std::string_view evento, json::Valor carga);

// A copy of the quick-access settings; the defaults when the settings lock is poisoned.
[[nodiscard]] AjustesAccesoGuardados ajustes_acceso_actuales(const armazon::App& app);

// What the panel's answers say of the bar and the platform. The pages know the platform by
// the name they were written for, so it stays that name on every system.
inline constexpr std::string_view kPlataformaPaginas = "windows";
[[nodiscard]] std::uint8_t tope_barra_panel(const AjustesAccesoGuardados& ajustes,
                                            const EstadoAcceso& estado);

// ---- Shortcut and settings --------------------------------------------------------------------

// Makes the global-shortcut plug-in hold exactly the shortcut the settings name, and records
// the outcome in `atajo_registrado` and `atajo_error`.
void registrar_atajo(const armazon::App& app);
// "tirk_acceso_ajustes".
armazon::Hecho registrar_comando_ajustes(const armazon::App& app);

// ---- Jump list ----------------------------------------------------------------------------

// Hands the rows to a worker of its own when they changed since the last list.
void rehacer_lista_saltos(const armazon::App& app);

// ---- Idle release ---------------------------------------------------------------------------

// TIRK_PANEL_LIBERAR_MIN, read once per process.
[[nodiscard]] std::uint64_t minutos_liberar_panel();
inline constexpr std::chrono::seconds kPeriodoLiberar{60};
// One pass of the idle thread: destroys the hidden panel last opened more than N minutes ago.
void pasada_liberar_panel(const armazon::App& app, std::uint64_t minutos);
// The main-thread half of a pass: destroys the panel unless it is visible or was opened again
// since `leido`; true when it released it (`destruir` then holds the request's outcome).
bool liberar_panel_en_principal(const armazon::App& app, Instante leido, armazon::Hecho& destruir);
// The idle thread's body: runs while the application lives.
void liberar_panel_inactivo(const armazon::AppDebil& app);

// ---- The model and the panel's commands ------------------------------------------------------

// Body of "tirk_acceso_rapido": judges and stores the main page's model; the fixed answer
// object, or the refusal code.
[[nodiscard]] std::expected<json::Valor, std::string> acceso_rapido(const armazon::App& app,
                                                                    std::string_view etiqueta,
                                                                    const json::Valor& valor);
// Body of "tirk_acceso_lista": the panel's content; hands the pending files over once.
[[nodiscard]] std::expected<json::Valor, std::string> acceso_lista(const armazon::App& app);
// The nine commands of the model and the panel.
armazon::Hecho registrar_comandos_acceso(const armazon::App& app);

// ---- Files dropped for a row ------------------------------------------------------------------

inline constexpr std::size_t kMaximoArchivosSoltados = 20;
inline constexpr std::uint64_t kMaximoBytesSoltado = 104'857'600;
inline constexpr std::uint64_t kVidaTokenMs = 300'000;

struct Rechazado {
    std::string nombre;
    std::string_view motivo;  // "no_existe", "carpeta", "grande"
};
// {"nombre", "tamano", "tipo"} and [{"motivo", "nombre"} ...], for every payload of dropped files.
[[nodiscard]] json::Valor archivo_soltado_json(std::string nombre, std::uint64_t tamano,
                                               std::string_view tipo);
[[nodiscard]] json::Valor rechazados_json(const std::vector<Rechazado>& rechazados);
// The type the panel page is told, from the extension after the name's last dot.
[[nodiscard]] std::string_view tipo_de_archivo(std::string_view nombre);

// Examines the first 20 paths, keeps the accepted ones under a new token and opens the panel on
// `destino` with the payload that describes them. The paths come from a native batch only.
void abrir_panel_con_archivos(const armazon::App& app, std::string destino,
                              const std::vector<std::string>& rutas,
                              std::optional<std::string> texto);
// The bytes of an accepted file, once; the refusal code otherwise.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> leer_archivo_del_token(
    const armazon::App& app, std::string_view token, std::uint64_t indice);

// ---- Start-up -------------------------------------------------------------------------------

// Registers the state, the shortcut and the idle thread.
void iniciar_acceso_rapido(armazon::App& app);

}  // namespace tirk::acceso

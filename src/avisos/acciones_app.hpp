#pragma once

// What becomes of a toast's click: the action handler that queues a button's action and hands
// it to the page, the worker of the queue on its own thread "tirk-acciones-aviso", and the
// status toasts that take the place of an action's toast while it waits or after it failed.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avisos/acciones_aviso.hpp"
#include "avisos/avisos_sistema.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

inline constexpr std::string_view kHiloAcciones = "tirk-acciones-aviso";
// Sleep before every cycle, the first one included.
inline constexpr std::chrono::milliseconds kCicloAcciones{2000};
// Longest reply queued, in characters after cleaning.
inline constexpr std::size_t kRespuestaMaxima = 50'000;
// How long the key of a finished action keeps a second click from queueing it again.
inline constexpr std::uint64_t kHechaMs = 600'000;

// What the handler needs of the main window, which comes above it: the program's setup fills
// it. Both members are required; `preparar_avisos` refuses a record that lacks one.
struct VentanaAvisos {
    std::function<void(const armazon::App&)> traer_al_frente;
    std::function<void(const armazon::App&, const std::string& ruta)> navegar;
};

// The body of the action handler: opens the main window, or queues a button's action, saves
// the queue and sends the action to the page when it is ready. Never fails; every outcome is
// logged, and neither the page's texts nor the reply appear in the log.
void manejar_accion_aviso(const armazon::App& app, const VentanaAvisos& ventana,
                          ActivacionAviso activacion, std::optional<std::string> respuesta);

// A reply as it is queued: line ends as line feeds, controls dropped, white space trimmed.
[[nodiscard]] std::string limpiar_respuesta(std::string_view texto);

// What one cycle of the worker changed and must show, taken under the queue lock.
struct EfectosCiclo {
    bool cambio = false;            // the queue must be saved
    std::vector<Entrada> enviando;  // show the «sending» toast
    std::vector<Entrada> vencidas;  // show the failure toast
    // Dropped as dated more than a minute ahead (a clock set back): logged, and a reply gets
    // the failure toast, so that its text is not lost without a trace.
    std::vector<Entrada> futuras;
};
// One cycle on the queue at `ahora` (Unix ms): expired keys and entries dropped, actions given
// up or marked as sending.
[[nodiscard]] EfectosCiclo ciclo_acciones(Cola& cola, std::uint64_t ahora);
// One whole cycle: the step above under the lock, the save, then the toasts without a lock.
void ciclo_hilo_acciones(const armazon::App& app);

// Body of the worker thread: runs while the application lives.
void hilo_acciones_aviso(const armazon::AppDebil& app);

// The tag every status toast of one action shares, so a later one replaces the earlier.
[[nodiscard]] std::string etiqueta_estado(const Accion& accion);
// The «sending» toast in place of the entry's toast.
void aviso_enviando(const armazon::App& app, const Entrada& entrada, const std::string& titulo);
// A status toast with this title and body in place of the entry's toast; without a route it
// opens the action's conversation.
void aviso_estado_accion(const armazon::App& app, const Entrada& entrada, const std::string& titulo,
                         const std::string& cuerpo, const std::optional<std::string>& ruta);
// The default failure title and body of a language (0 es .. 4 de) and kind.
[[nodiscard]] std::pair<std::string_view, std::string_view> aviso_fallo_accion(std::uint8_t idioma,
                                                                               TipoAccion tipo);
void mostrar_estado_accion(const armazon::App& app, const std::string& etiqueta,
                           const std::string& titulo, const std::string& cuerpo,
                           const std::optional<std::string>& ruta, const Contexto& contexto);
// The current «sending» title; the empty text when the texts lock is poisoned.
[[nodiscard]] std::string texto_enviando(ColaAcciones& estado);

// ---- Page commands -----------------------------------------------------------------------------

// Removes the queued action of this id (compared byte for byte), keeps its key for 10
// minutes, saves the queue whether found or not, and gives the removed entry.
std::optional<Entrada> completar_accion(ColaAcciones& estado, std::string_view id);
// "tirk_aviso_accion_estado": the page's report on an action ("enviando", "hecha", "fallida").
std::expected<void, std::string> tirk_aviso_accion_estado(
    const armazon::App& app, std::string_view id, std::string_view estado,
    const std::optional<std::string>& titulo, const std::optional<std::string>& cuerpo,
    const std::optional<std::string>& destino);
// "tirk_aviso_acciones_listas" once its window is checked: the page takes actions from now on;
// every queued action, in queue order, as the page receives them.
[[nodiscard]] json::ValorOrdenado tirk_aviso_acciones_listas(const armazon::App& app);
// "tirk_avisos_textos" once its record is read: the page's button texts, or the refusal.
std::expected<void, std::string> tirk_avisos_textos(const armazon::App& app,
                                                    const TextosAcciones& textos);

}  // namespace tirk

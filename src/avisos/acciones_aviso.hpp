#pragma once

// The notification-action queue: what a click on a toast's button becomes while it waits for
// the page, the shared state that holds the queue, and the reading of its file
// "acciones_aviso.json". The file must survive a restart of the program, so it is judged as a
// whole when it is read back: a file that does not read as a queue is refused.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "comun/json.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

inline constexpr std::string_view kArchivoCola = "acciones_aviso.json";

enum class TipoAccion : std::uint8_t { responder = 0, leido = 1, reaccion = 2 };

// "responder", "leido", "reaccion".
[[nodiscard]] std::string_view nombre_tipo_accion(TipoAccion tipo) noexcept;
// The kind of a name, or none for any other text (compared exactly).
[[nodiscard]] std::optional<TipoAccion> tipo_accion_por_nombre(std::string_view nombre) noexcept;

// What a notification is about.
struct Contexto {
    std::string org;
    std::string canal;
    std::string mensaje;
    std::optional<std::string> raiz;  // the thread's root message; none outside a thread
    std::string tipo;                 // "dm", "group", "public", "private"
    bool responder = false;           // the toast may offer a reply
    bool reaccion = false;            // the toast may offer the reaction
    friend bool operator==(const Contexto&, const Contexto&) = default;
};

// One action taken from a toast.
struct Accion {
    std::string id;  // UUID text made when the action is queued
    TipoAccion tipo = TipoAccion::leido;
    Contexto contexto;
    std::optional<std::string> texto;  // the reply, for "responder" only
    std::string clave;                 // dedupe key
    std::uint64_t recibida = 0;        // Unix ms when queued
    bool vencida = false;              // the worker gave up waiting for the page
    friend bool operator==(const Accion&, const Accion&) = default;
};

// One queued action.
struct Entrada {
    Accion accion;
    std::string aviso;      // the id (Tag) of the toast it came from
    bool enviando = false;  // the «sending» status toast has been shown
    // Handed to the page now loaded. Lives in memory only: a page load clears it, and an
    // entry read back from the file starts without it.
    bool entregada = false;
    friend bool operator==(const Entrada&, const Entrada&) = default;
};

// Key of a finished action and the Unix ms at which it stops counting as a repeat.
using Hecha = std::pair<std::string, std::uint64_t>;

// The queue as persisted.
struct Cola {
    std::vector<Entrada> entradas;  // queue order
    std::vector<Hecha> hechas;
    friend bool operator==(const Cola&, const Cola&) = default;
};

// The texts of the toast buttons in the user's language.
struct TextosAcciones {
    std::string responder;
    std::string enviar;
    std::string escribir;
    std::string leido;
    std::string reaccion;
    std::string reaccion_a11y;
    std::string enviando;
    friend bool operator==(const TextosAcciones&, const TextosAcciones&) = default;
};

// The seven button texts of a language index (0 es, 1 en, 2 pt, 3 fr, 4 de); any other
// index gives Spanish.
[[nodiscard]] TextosAcciones textos_acciones_por_defecto(std::uint8_t idioma);

// The queue's shared state. The two locks are never held together.
struct ColaAcciones {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acciones_aviso::ColaAcciones";

    ColaAcciones(std::optional<std::filesystem::path> carpeta_, Cola cola_, TextosAcciones textos_,
                 std::uint8_t idioma_)
        : carpeta(std::move(carpeta_)),
          cola(std::move(cola_)),
          textos(std::move(textos_)),
          idioma(idioma_) {}

    // The folder of the queue file; none keeps the queue in memory only.
    std::optional<std::filesystem::path> carpeta;
    Bloqueo<Cola> cola;
    Bloqueo<TextosAcciones> textos;
    std::uint8_t idioma = 0;  // 0..4, taken once at start
    // Page-ready flag: set when the page says it takes actions, cleared by every page load.
    std::atomic<bool> web_lista{false};
};

// The queue's state, or null before start-up has registered it.
[[nodiscard]] ColaAcciones* estado_cola_acciones(const armazon::App& app);

// Record readers, each taking a record as an object or as an array of its values in field
// order. Unknown keys are an error in a `Contexto` and skipped elsewhere; a missing required
// field, a value of the wrong type or a key given twice is an error.
[[nodiscard]] std::expected<TipoAccion, std::string> leer_tipo_accion(const json::Valor& valor);
[[nodiscard]] std::expected<Contexto, std::string> leer_contexto(const json::Valor& valor);
[[nodiscard]] std::expected<Accion, std::string> leer_accion(const json::Valor& valor);
[[nodiscard]] std::expected<Entrada, std::string> leer_entrada(const json::Valor& valor);
[[nodiscard]] std::expected<std::vector<Hecha>, std::string> leer_hechas(const json::Valor& valor);
// The whole file's text: one `Cola`, with only white space around it.
[[nodiscard]] std::expected<Cola, std::string> leer_cola(std::string_view texto);

// Whether an entry read back from the file may be queued again: a sound context, a UUID id,
// and what its kind needs (a reply allowed and a text of 1 to 50,000 characters for
// "responder"; the reaction allowed for "reaccion").
[[nodiscard]] bool entrada_sana(const Entrada& entrada);

// The one JSON form of an action: the file, the event to the page and the page-ready answer
// all carry it. Keys in field order, "raiz" null outside a thread, "texto" left out when none.
[[nodiscard]] json::ValorOrdenado escribir_accion(const Accion& accion);
// The whole queue as the file holds it, compact.
[[nodiscard]] std::string escribir_cola(const Cola& cola);
[[nodiscard]] Accion clonar_accion(const Accion& accion);

// Writes the queue to its file, or deletes the file when the queue holds nothing. Called with
// the queue lock held, so that two saves never interleave. Failures are logged only: the
// queue in memory stays authoritative and the next change writes the whole file again.
void guardar_cola(const ColaAcciones& estado, const Cola& cola);

enum class CampoContexto : std::uint8_t { org, canal, mensaje, raiz, tipo, responder, reaccion };
// The field a key of a `Contexto` object names, or "unknown field".
[[nodiscard]] std::expected<CampoContexto, std::string> campo_contexto(std::string_view clave);

// The dedupe key of an action: "zd" and 30 lower-case hexadecimal digits, the same for the
// same toast, kind and cleaned text.
[[nodiscard]] std::string clave_accion(std::string_view aviso, std::string_view tipo,
                                       std::string_view texto);
// A fresh version-4 UUID text, lower case: the id of a toast and of an action.
[[nodiscard]] std::string nuevo_uuid();

}  // namespace tirk

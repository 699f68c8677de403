#pragma once

// The user's lasting preferences, in memory (`EstadoAjustes`) and on disk ("ajustes.json" in
// the application data folder). The file is read once at start and rewritten whole after
// every change.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comun/bloqueo.hpp"

namespace tirk::armazon {
class App;
}

namespace tirk {

inline constexpr std::string_view kArchivoAjustes = "ajustes.json";
inline constexpr std::string_view kArchivoReinicioPorFallo = "reinicio-por-fallo.txt";
inline constexpr std::string_view kAtajoPorDefecto = "Control+Alt+Z";
inline constexpr std::string_view kVidrioNinguno = "ninguno";

// Width and height, or x and y, in logical pixels.
using Par = std::pair<double, double>;

struct AjustesAccesoGuardados {
    std::uint8_t tope_barra = 5;
    std::string atajo = std::string(kAtajoPorDefecto);
    bool propuesta_descartada = false;
    bool pista_bandeja_vista = false;
    std::optional<Par> tamano_panel;
    bool tope_elegido = false;
    friend bool operator==(const AjustesAccesoGuardados&, const AjustesAccesoGuardados&) = default;
};

struct Ajustes {
    bool vidrio = true;
    // Read from the file but never written back: a value put there by hand lasts until the
    // next save.
    std::uint8_t intensidad = 70;
    std::optional<Par> ventana;
    std::optional<Par> lugar;
    double zoom = 1.0;
    std::optional<Par> ventana_sala;
    AjustesAccesoGuardados acceso_rapido;
    double barra_ancho = 336.0;
    bool barra_plegada = false;

    // Not part of the file. Counts the changes made under the `ajustes` lock, so that a copy
    // taken to be saved knows how recent it is: `guardar_ajustes` never lets an older copy
    // replace a newer one on disk. Bump it with `marcar_cambio` while holding the lock.
    std::uint64_t cambio = 0;

    friend bool operator==(const Ajustes&, const Ajustes&) = default;
};

// Call under the `ajustes` lock after changing a field, before copying the record to save it.
inline void marcar_cambio(Ajustes& ajustes) noexcept { ++ajustes.cambio; }

// The settings' shared state. Its two locks are never held together.
struct EstadoAjustes {
    static constexpr std::string_view kNombreEstado = "tirk_lib::EstadoAjustes";

    explicit EstadoAjustes(Ajustes inicial) : ajustes(std::move(inicial)) {}

    Bloqueo<Ajustes> ajustes;
    // Name of the glass backdrop last applied to the main window (a static text).
    Bloqueo<std::string_view> vidrio_aplicado{kVidrioNinguno};

    // Saves come from several threads at once; they are written one at a time, and the
    // change count of the last copy written lets an older copy that arrives late be skipped.
    std::mutex guardado;
    std::uint64_t ultimo_guardado = 0;
};

// "ajustes.json" and "reinicio-por-fallo.txt" in the application data folder, or none when
// that folder cannot be found. Nothing is created here.
[[nodiscard]] std::optional<std::filesystem::path> ruta_ajustes(const armazon::App& app);
[[nodiscard]] std::optional<std::filesystem::path> ruta_reinicio_por_fallo(const armazon::App& app);

// Reads the settings once at start. Never fails: no folder, no file or an unreadable one
// give the defaults silently; a damaged one the defaults and a warning.
[[nodiscard]] Ajustes leer_ajustes(const armazon::App& app);
[[nodiscard]] Ajustes leer_ajustes_en(const std::optional<std::filesystem::path>& carpeta);

// The settings as the file holds them, or the reason the text is damaged.
[[nodiscard]] std::expected<Ajustes, std::string> analizar_ajustes(std::string_view texto);
// The file's exact text.
[[nodiscard]] std::string texto_ajustes(const Ajustes& ajustes);

// Writes the whole record, creating the data folder when missing. The error is
// "sin_carpeta_de_ajustes" without a data folder, else the system's text. The file is
// replaced atomically, so a crash during a save leaves the previous file whole.
std::expected<void, std::string> guardar_ajustes(const armazon::App& app, const Ajustes& ajustes);
// The same for a given folder; `orden` (may be null) serialises the saves of one state.
std::expected<void, std::string> guardar_ajustes_en(
    const std::optional<std::filesystem::path>& carpeta, const Ajustes& ajustes,
    EstadoAjustes* orden);

}  // namespace tirk

#pragma once

// "reanudar.json": where a restart the page asked for leaves the main window, read once by the
// next start. Its reader and its writer live here together, so that the two agree on one form.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tirk {

inline constexpr std::string_view kArchivoReanudar = "reanudar.json";

// A resume record that holds: its route already checked, `foco` only with `visible`.
struct Reanudar {
    std::optional<std::string> ruta;
    bool visible = true;
    bool foco = true;
    std::uint64_t hasta = 0;  // Unix ms
    friend bool operator==(const Reanudar&, const Reanudar&) = default;
};

// Reads "reanudar.json" in the data folder once and deletes it before judging it, so that a
// record is never honoured twice. `ahora` is Unix ms. Every problem is a normal start.
[[nodiscard]] std::optional<Reanudar> leer_reanudar(const std::filesystem::path& carpeta,
                                                    std::uint64_t ahora);

// "reanudar.json" as the next start reads it: compact, with "ruta", "visible", "foco",
// "hasta" and "app_previa" (always null) in that order.
[[nodiscard]] std::string texto_reanudar(const Reanudar& reanudar);
// Writes the record whole through the atomic writer in the data folder, creating the folder
// first.
std::expected<void, std::string> escribir_reanudar(const std::filesystem::path& carpeta,
                                                   const Reanudar& reanudar);

}  // namespace tirk

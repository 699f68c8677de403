#pragma once

// The icon a toast names. The notification service looks a name up in the desktop's icon theme;
// the install step puts the program's icon there. A program run without that step still has an
// icon: its own artwork, written once into its data folder and named by the file's URI.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirk::gtk {

// The themes' data folders, the user's first: $XDG_DATA_HOME, then each of $XDG_DATA_DIRS.
[[nodiscard]] std::vector<std::filesystem::path> carpetas_de_temas();

// `nombre` when some size of it is in the hicolor theme under one of `carpetas`; otherwise the
// URI of `<carpeta_datos>/<nombre>.png` holding what `png` gives (written when missing or
// different), or empty when it cannot be written. `png` is asked only then: the artwork stays
// packed when the theme has the icon.
[[nodiscard]] std::string icono_para_avisos(std::string_view nombre,
                                            const std::function<std::string()>& png,
                                            std::span<const std::filesystem::path> carpetas,
                                            const std::filesystem::path& carpeta_datos);

}  // namespace tirk::gtk

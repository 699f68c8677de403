#pragma once

// The web process extension that carries the page bridge travels inside the executable, so that
// the program stays one file and the extension always matches it. WebKit loads extensions only
// from a folder: at start the module is written to a private folder of the user's runtime
// folder (or, where that one is mounted without execution, of the user's cache), named by its
// content's digest and reused while it is intact.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tirk::gtk {

// The module as built into this executable.
[[nodiscard]] std::span<const std::uint8_t> extension_incorporada();

// Puts `modulo` into `<ejecucion>/tirk-puente-<digest>/` (mode 0700, the file
// "libtirk-puente.so") and returns that folder. A folder already there is used as it is when
// it is ours, private and holds the same bytes; otherwise its file is written again. The
// error is a text for the log.
[[nodiscard]] std::expected<std::filesystem::path, std::string> instalar_extension(
    std::span<const std::uint8_t> modulo, const std::filesystem::path& ejecucion);

// The same, in the first of the user's runtime and cache folders that takes it and lets the
// web processes map code from there (plataforma::poner_codigo_privado).
[[nodiscard]] std::expected<std::filesystem::path, std::string> poner_extension(
    std::span<const std::uint8_t> modulo);

inline constexpr const char* kArchivoExtension = "libtirk-puente.so";

}  // namespace tirk::gtk

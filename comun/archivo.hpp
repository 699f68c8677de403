#pragma once

// Whole-file writes and bounded reads for the program's small state files.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace tirk {

// State files above this size are taken as damaged rather than read into memory.
inline constexpr std::size_t kTopeArchivoEstado = 1024 * 1024;

// Replaces the file whole, so that a crash leaves either the old content or the new one:
// writes a temporary file in the same folder, flushes it to disk, then renames it over
// the target. The folder must exist. A new file gets the mode 0600 (its content may be
// private); a replaced one keeps its mode. On any failure the temporary file is removed
// and the target is untouched; the error's message() is the system's text. A successful write
// also removes the temporary files of this target that a killed process left behind.
std::expected<void, std::error_code> escribir_atomico(const std::filesystem::path& ruta,
                                                      std::string_view contenido);

// Makes `carpeta` and every missing folder above it, as std::filesystem::create_directories
// does, but each new one with mode 0700 (the XDG base-directory rules ask that of the folders a
// program makes: the user's cache, data or runtime folder may be the program's to make). Folders
// already there keep their mode. True when `carpeta` is a folder at the end.
bool crear_carpetas(const std::filesystem::path& carpeta, std::error_code& error);

// Reads the whole file when it holds at most `maximo` bytes. Errors:
// no_such_file_or_directory when it does not exist, file_too_large when it holds more,
// is_a_directory for a folder, invalid_argument for anything else that is not a plain
// file (a FIFO would block the reader), and the system's error otherwise.
std::expected<std::string, std::error_code> leer_acotado(const std::filesystem::path& ruta,
                                                         std::size_t maximo);

// Puts `bytes` into `<base>/<prefijo>-<digest>/<nombre>`, the folder named by the bytes' digest
// and private (mode 0700), the file executable by this user when `ejecutable`; answers the
// folder. A folder already there is used as it is when it is ours, private and holds the same
// bytes; otherwise its file is written again. Another user's folder is refused: what it held
// would run as this one. The error is a text for the log.
[[nodiscard]] std::expected<std::filesystem::path, std::string> poner_en_carpeta_privada(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& base,
    std::string_view prefijo, std::string_view nombre, bool ejecutable);

// Whether code in `carpeta` can be mapped executable: false when its file system is mounted
// without execution (noexec), or cannot be asked.
[[nodiscard]] bool admite_codigo(const std::filesystem::path& carpeta);

// Sends all of `contenido` on a socket; a peer that has gone is a failure (EPIPE), never the
// signal that would end the process. False with errno set, as below.
bool enviar_todo(int fd, std::string_view contenido);

namespace detalle {
using Escritor = ssize_t (*)(int fd, const void* datos, std::size_t cuantos);
// Hands all of `contenido` to `escribir` (the system's write, or a test's), retrying partial
// writes and interruptions; false with errno set on failure, a write that takes nothing
// included (EIO).
bool escribir_todo(int fd, std::string_view contenido, Escritor escribir);
}  // namespace detalle

}  // namespace tirk

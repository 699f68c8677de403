#pragma once

// Single instance over a Unix socket. The first process of a user binds
// "<identifier>.instancia" in the user's runtime folder; a later one connects, hands over its
// command line, working folder and activation token, waits for the acknowledgement and ends.
// A later launch runs on its own only when nobody listens; one that finds an instance which does
// not take its hand-over still ends, so that two processes never share the same files.
// A lock file beside the socket makes "is anyone listening, else I listen" one step, so that
// two launches at once never both become the first.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tirk::gtk::instancia {

struct Traspaso {
    std::vector<std::string> argumentos;  // program path first; bytes as given
    std::string carpeta;                  // working folder
    std::string id_arranque;              // DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN
    friend bool operator==(const Traspaso&, const Traspaso&) = default;
};

// A hand-over larger than this is refused by the first instance.
inline constexpr std::size_t kTope = 1024 * 1024;

[[nodiscard]] std::string codificar(const Traspaso& traspaso);
// None for a damaged, truncated or oversized message.
[[nodiscard]] std::optional<Traspaso> decodificar(std::string_view datos);

// The socket of an application for this user; none without a runtime folder, or when the
// path would not fit a Unix socket address.
[[nodiscard]] std::optional<std::filesystem::path> ruta_socket(
    const std::optional<std::filesystem::path>& carpeta_ejecucion, std::string_view identificador);

struct Entregado {};
// Something listens on the socket but did not take the hand-over within the wait: a running
// instance that hangs or is too busy. `motivo` says what was seen.
struct SinAcuse {
    std::string motivo;
};

using Reclamo = std::variant<int, Entregado, SinAcuse>;

// Either hands `traspaso` to the instance listening on `ruta` (Entregado, or SinAcuse when it
// has not acknowledged within `espera`), or becomes the first instance and answers its listening
// socket (close-on-exec). The error is the system's text, when it could not tell.
[[nodiscard]] std::expected<Reclamo, std::string> reclamar_o_entregar(
    const std::filesystem::path& ruta, const Traspaso& traspaso, std::chrono::milliseconds espera);

// Whether the peer of a connected socket runs as this user.
[[nodiscard]] bool mismo_usuario(int conexion);

// The byte the first instance answers once it has taken a hand-over.
inline constexpr char kAcuse = '\x06';

}  // namespace tirk::gtk::instancia

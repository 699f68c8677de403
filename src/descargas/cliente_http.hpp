#pragma once

// The HTTP client the download manager makes its transfers with: the settings every transfer
// takes, made once when the manager is registered. The HTTP library itself is loaded by the
// first transfer, so a process that cannot load it, or whose library cannot speak TLS, finds out
// there; `crear` loads it at once, for a caller that transfers right away.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tirk {

struct ClienteHttp {
    // Time allowed to connect; everything else is the HTTP library's default.
    std::chrono::seconds conexion{20};
    // Certificates to trust instead of the system's (a PEM file); empty: the system's. Peer
    // and host verification stay on either way.
    std::filesystem::path certificados_ca;
    // Longest silence once a request is out: no byte of the answer for this long, on the
    // process clock, gives the transfer up as cut. None: the transfer waits as long as the
    // server holds the connection, as the downloads do (their cancel stops them instead).
    std::optional<std::chrono::seconds> silencio_maximo;
    // Only https, for the first request and every redirect: a redirect to http is refused.
    bool solo_https = false;

    // The client, or the HTTP library's description of why it cannot be made.
    [[nodiscard]] static std::expected<ClienteHttp, std::string> crear(
        std::chrono::seconds conexion);

    friend bool operator==(const ClienteHttp&, const ClienteHttp&) = default;
};

}  // namespace tirk

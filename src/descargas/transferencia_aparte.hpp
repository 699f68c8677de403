#pragma once

// A transfer run in a short-lived process of its own (the small executable of ayudante.cpp). The
// HTTP library and the TLS stack it brings then never load into the program's own process,
// which would keep them, and what their set-up allocates, mapped for the rest of its life after
// one update check. The caller sees the same transfer as in-process: its callbacks run on the
// calling thread as the other process reports, and a cancel reaches it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "descargas/transferencia.hpp"

namespace tirk {

// Runs the transfer in a process of `programa`. A process that ends without an outcome (or
// says something else, or is killed) fails the transfer, and what it may have made at the
// partial file's name is deleted here. One that cannot start at all (a runtime folder mounted
// without execution) answers why, and the transfer has not begun.
[[nodiscard]] std::expected<ResultadoTransferencia, std::string> transferir_aparte(
    const std::filesystem::path& programa, const ClienteHttp& cliente, std::string_view etiqueta,
    const std::string& url, const std::filesystem::path& parcial,
    const std::filesystem::path& destino, const EscuchaTransferencia& escucha);

// The transfer process: reads one request on its standard input, makes the
// transfer, reports on its standard output and answers the exit code (0 once the outcome is
// sent, 2 for a request it cannot read).
[[nodiscard]] int atender_transferencia();

}  // namespace tirk

#pragma once

// Where a transfer runs, for the download manager and for anything else that fetches a file
// (the updater): in a short-lived process of its own (transferencia_aparte.hpp) when there is
// one to start, else in this process (transferencia.hpp). Either way the caller sees the same
// transfer.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "descargas/cliente_http.hpp"
#include "descargas/transferencia.hpp"

namespace tirk {

// The transfer of transferir_aqui, made in a process of the executable `ayudante` names (the
// one that serves one transfer, ayudante.cpp), asked for at every transfer. None, or an empty
// path: it runs in this process; and so it does, logged, when that process cannot start.
[[nodiscard]] ResultadoTransferencia transferir_archivo(
    const std::function<std::filesystem::path()>& ayudante, const ClienteHttp& cliente,
    std::string_view etiqueta, const std::string& url, const std::filesystem::path& parcial,
    const std::filesystem::path& destino, const EscuchaTransferencia& escucha);

}  // namespace tirk

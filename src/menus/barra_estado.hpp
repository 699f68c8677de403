#pragma once

// The native bar's shared state. The bar is switched off on this platform: setup registers the
// state with `barra_activa` false and nothing ever turns it on, so the page-load handler and the
// bar's commands find it empty.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"

namespace tirk {

// A dropped file as the page sees it.
struct ArchivoSoltado {
    std::string nombre;
    std::uint64_t tamano = 0;
    std::string tipo;  // MIME type
    friend bool operator==(const ArchivoSoltado&, const ArchivoSoltado&) = default;
};

// A file that was not taken, with its short reason code.
struct ArchivoRechazado {
    std::string nombre;
    std::string motivo;
    friend bool operator==(const ArchivoRechazado&, const ArchivoRechazado&) = default;
};

// One drop kept under its token. A file's path is taken out the first time the page reads it.
struct SoltadosBarra {
    std::vector<std::pair<std::optional<std::filesystem::path>, ArchivoSoltado>> lista;
    std::vector<ArchivoRechazado> rechazados;
    std::uint64_t soltado_ms = 0;  // Unix ms
};

struct EstadoBarra {
    static constexpr std::string_view kNombreEstado = "tirk_lib::barra::EstadoBarra";

    EstadoBarra() = default;

    // The last model revision accepted; forgotten by every page load while the bar is on.
    Bloqueo<std::optional<std::uint64_t>> ultima_rev;
    Bloqueo<std::set<std::string>> ids_filas;
    Bloqueo<std::map<std::string, SoltadosBarra>> soltados_por_token;
    // Written by setup only, before any command can run; read without a lock.
    bool barra_activa = false;
};

}  // namespace tirk

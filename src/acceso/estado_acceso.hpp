#pragma once

// The quick-access panel's one shared state, registered by type at start-up. Each data field
// has a lock of its own and the flags are atomic, so that the main thread, the page commands
// and the idle thread may touch any field; an operation holds one of these locks at a time.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acceso/acceso_rapido.hpp"
#include "comun/bloqueo.hpp"
#include "comun/json.hpp"
#include "comun/reloj.hpp"

namespace tirk::acceso {

inline constexpr std::string_view kObjetivo = "tirk_lib::acceso_app";
inline constexpr std::string_view kObjetivoVentanas = "tirk_lib::acceso_windows";

// Files dropped for the panel, kept under their token.
struct EntradaSoltada {
    std::uint64_t guardado_ms = 0;
    std::vector<std::string> rutas;
};

// Why the panel opens: decides the toggle rule and the log label.
enum class MotivoApertura { atajo_o_enlace, pagina, icono, avatar };

struct EstadoAcceso {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_app::EstadoAcceso";

    EstadoAcceso() = default;

    Bloqueo<Estado> modelo;
    Bloqueo<std::optional<std::string>> abierto;
    Bloqueo<std::optional<Instante>> abierto_en;
    Bloqueo<std::optional<std::string>> atajo_registrado;
    Bloqueo<std::optional<std::string_view>> atajo_error;
    Bloqueo<std::map<std::string, EntradaSoltada>> soltados;
    Bloqueo<std::optional<json::Valor>> archivos_pendientes;
    std::atomic<bool> activo{false};
    std::atomic<bool> retener{false};
    std::atomic<bool> pista_bandeja{false};

    // Reported to the pages; nothing changes them yet.
    Bloqueo<std::vector<std::string>> ocultos;
    Bloqueo<std::optional<std::string>> precalentado;
    std::atomic<bool> tirk_oculto{false};
    std::atomic<bool> tope_reducido{false};
    std::atomic<bool> gestionando{false};

    // The rows of the last jump list handed to a writer; none until the first.
    Bloqueo<std::optional<std::string>> ultima_clave_lista_saltos;
    // Each rebuild takes the next number with its key; writers take turns on `escritura` and
    // one whose number is no longer the last gives way, so the rows last recorded are the
    // rows written last.
    std::atomic<std::uint64_t> generacion_lista_saltos{0};
    std::mutex escritura_lista_saltos;
};

}  // namespace tirk::acceso

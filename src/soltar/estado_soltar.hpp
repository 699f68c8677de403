#pragma once

// The drop store's shared states, registered by type at start-up. Each collection has a lock of
// its own and the drop-mode flag is atomic, so that the commands take one lock at a time and no
// lock order arises. The page command of drop-destination results may register the store
// before the store's own start-up does; the start-up then keeps the one it finds.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comun/bloqueo.hpp"
#include "plataforma/armazon/app.hpp"
#include "soltar/aviso.hpp"
#include "soltar/lote.hpp"

namespace tirk {

// Three texts under a key; kept for the page's drop features, read by nothing yet.
struct TextosSoltar {
    std::string primero;
    std::string segundo;
    std::string tercero;
};

struct EstadoSoltar {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_soltar::EstadoSoltar";

    EstadoSoltar() = default;

    Bloqueo<std::vector<soltar::Aviso>> avisos_nativos;
    // Batches by their token, exactly as the store file spells it.
    Bloqueo<std::map<std::string, soltar::Lote>> lotes;
    // Row ids ("org:canal") exactly as the page sent them; in memory only.
    Bloqueo<std::set<std::string>> destinos_enviables;
    Bloqueo<std::set<std::string>> tokens_con_aviso;
    Bloqueo<std::unordered_map<std::string, TextosSoltar>> tabla_textos;
    // Whether the panel's model carries its drop block.
    std::atomic<bool> modo_soltar{false};
    // Held by the store's writer from the snapshot of `lotes` through the rename, so that two
    // writers can neither interleave their bytes nor put an older snapshot over a newer one.
    std::mutex escritura;
};

// The registered drop store, or null when it was never registered.
[[nodiscard]] inline EstadoSoltar* estado_soltar_si_hay(const armazon::App& app) {
    return app.intentar_estado<EstadoSoltar>();
}

// To-do requests the page may answer, by id.
struct EstadoTodo {
    static constexpr std::string_view kNombreEstado = "tirk_lib::acceso_todo::EstadoTodo";

    EstadoTodo() = default;

    Bloqueo<std::set<std::string>> solicitudes;
};

// Counters by text and a flag beside the drop store; registered with it, looked up by nothing.
struct EstadoSoltarAuxiliar {
    static constexpr std::string_view kNombreEstado =
        "tirk_lib::acceso_soltar::EstadoSoltarAuxiliar";

    EstadoSoltarAuxiliar() = default;

    Bloqueo<std::map<std::string, std::uint64_t>> contadores;
    std::atomic<bool> marca{false};
};

}  // namespace tirk

/*
 * Brings the drop store up: registers its states, puts back the saved batches that are young
 * enough, then sweeps old folders from the disk. The states must be registered before the batches
 * are stored in them, and the batches judged before the sweep, which spares the folders they still
 * use.
 */
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comun/log.hpp"
#include "comun/reloj.hpp"
#include "soltar/carpeta.hpp"
#include "soltar/estado_soltar.hpp"
#include "soltar/soltar.hpp"

namespace tirk::soltar {

void iniciar_soltar(armazon::App& app) {
    (void)app.gestionar<EstadoSoltar>();
    (void)app.gestionar<EstadoTodo>();
    (void)app.gestionar<EstadoSoltarAuxiliar>();

    MapaLotes leidos = leer_soltados(app);
    const std::uint64_t ahora = reloj().unix_ms();
    MapaLotes retenidos;
    std::set<std::vector<std::string>> en_uso;
    // Judged by creation alone: the stored last activity is replaced, so that the idle rule of
    // the chunk reads counts from this start.
    for (auto& [token, lote] : leidos) {
        const std::uint64_t edad = ahora > lote.creado_ms ? ahora - lote.creado_ms : 0;
        // A batch left out here does not mark its folder as in use, so the sweep may delete it
        // once it is old enough.
        if (edad >= kEdadReanudar) continue;
        lote.ultimo_ms = ahora;
        if (lote.carpeta) en_uso.insert(componentes(*lote.carpeta));
        retenidos.emplace(token, std::move(lote));
    }
    // Counted now, because the map is moved into the store next.
    const std::size_t reanudados = retenidos.size();
    if (auto lotes = app.estado<EstadoSoltar>().lotes.bloquear()) **lotes = std::move(retenidos);

    std::size_t barridas = 0;
    if (auto soltados = carpeta_soltados()) {
        barridas = barrer_soltados(*soltados, en_uso, reloj().unix_ms());
    }
    if (reanudados != 0 || barridas != 0) {
        log::info(kObjetivo,
                  "soltar: {} lote(s) para reanudar; {} carpeta(s) de más de 24 h barridas",
                  reanudados, barridas);
    }
}

}  // namespace tirk::soltar

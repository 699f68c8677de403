// The main page sends its whole quick-access model on every change: nine full rows, each with
// a 64 × 64 avatar, are to be read, judged and stored in at most 2 ms.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "acceso/acceso_rapido.hpp"
#include "comun/bloqueo.hpp"
#include "tests/acceso/modelo.hpp"

namespace {

using tirk::json::Valor;

// The tests' full model, with nine rows and avatars of a detailed picture's size.
Valor modelo() {
    auto r = tirk::acceso::prueba::modelo_json(9);
    for (auto& fila : r["items"]) {
        fila["png"] = tirk::acceso::prueba::png(64, 64, 16 * 1024);
        fila["marca_org"] = tirk::acceso::prueba::png(32, 32, 2 * 1024);
    }
    return r;
}

void BM_AceptarModeloAcceso(benchmark::State& state) {
    const Valor valor = modelo();
    tirk::Bloqueo<tirk::acceso::Estado> guardado;
    for (auto _ : state) {
        auto aceptado = tirk::acceso::aceptar_modelo(valor);
        if (!aceptado || aceptado->png_quitados != 0) {
            state.SkipWithError("el modelo no se aceptó entero");
            break;
        }
        if (auto g = guardado.bloquear()) std::swap(**g, aceptado->estado);
        benchmark::DoNotOptimize(aceptado);
    }
}
BENCHMARK(BM_AceptarModeloAcceso)->Unit(benchmark::kMicrosecond);

}  // namespace

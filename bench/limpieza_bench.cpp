// The scrubber over one long line full of things to cut: the cost must grow with the line,
// not with the line times its cuts.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "fallos/fallos.hpp"

namespace {

// A log line of the worst kind: every few bytes a secret of another class, plain and
// encoded, with ordinary words between.
std::string linea(std::size_t tamano) {
    static constexpr const char* kTrozos[] = {
        "a@b.es ",
        "token=trkp_abc ",
        "x1trkp_abc ",
        "a%40b.es ",
        "a&#64;b.es ",
        "password=x ",
        "https://u:c@h/a?t=1 ",
        "/u/U12345/m ",
        "Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Jh1Gf0Ed ",
        "{\"password\":\"x\"} ",
        "x 10.0.0.1 ",
        "/home/a/x ",
    };
    std::string texto;
    texto.reserve(tamano + 64);
    for (std::size_t i = 0; texto.size() < tamano; ++i) {
        texto += kTrozos[i % std::size(kTrozos)];
    }
    texto.resize(tamano);
    return texto;
}

void BM_limpiar_texto_linea_larga(benchmark::State& estado) {
    const auto texto = linea(static_cast<std::size_t>(estado.range(0)));
    for (auto _ : estado) {
        benchmark::DoNotOptimize(tirk::limpiar_texto(texto));
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(BM_limpiar_texto_linea_larga)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_limpiar_tokens_y_correos_linea_larga(benchmark::State& estado) {
    const auto texto = linea(static_cast<std::size_t>(estado.range(0)));
    for (auto _ : estado) {
        benchmark::DoNotOptimize(tirk::limpiar_tokens_y_correos(texto));
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(BM_limpiar_tokens_y_correos_linea_larga)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The scrubber over one long line full of things to cut: the cost must grow with the line,
// not with the line times its cuts.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "fallos/fallos.hpp"

namespace {

// Pieces of a log line of the worst kind: every few bytes a secret of another class, plain and
// encoded, with ordinary words between.
constexpr const char* kTrozos[] = {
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
// Only JSON keys and user folders, the cuts that were once made in place.
constexpr const char* kTrozosEnSitio[] = {"{\"token\":\"x\"} ", "/home/a/x "};

template <std::size_t N>
std::string linea(std::size_t tamano, const char* const (&trozos)[N]) {
    std::string texto;
    texto.reserve(tamano + 64);
    for (std::size_t i = 0; texto.size() < tamano; ++i) {
        texto += trozos[i % N];
    }
    texto.resize(tamano);
    return texto;
}

// One scrubbing function over a line of `estado.range(0)` bytes made of `trozos`.
template <std::size_t N>
void medir(benchmark::State& estado, std::string (*limpiar)(std::string_view),
           const char* const (&trozos)[N]) {
    const auto texto = linea(static_cast<std::size_t>(estado.range(0)), trozos);
    for (auto _ : estado) {
        benchmark::DoNotOptimize(limpiar(texto));
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}

void BM_limpiar_texto_linea_larga(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kTrozos);
}
void BM_limpiar_tokens_y_correos_linea_larga(benchmark::State& estado) {
    medir(estado, tirk::limpiar_tokens_y_correos, kTrozos);
}
void BM_limpiar_texto_cortes_en_sitio(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kTrozosEnSitio);
}
BENCHMARK(BM_limpiar_texto_linea_larga)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_limpiar_tokens_y_correos_linea_larga)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_limpiar_texto_cortes_en_sitio)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

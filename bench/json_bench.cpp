// The strict reader against nlohmann's own parser on the same 64 KiB document: the
// strict checks (repeated keys, depth, byte-order mark, trailing bytes) should cost at
// most half again the plain parse.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "comun/json.hpp"

namespace {

// Looks like the program's own files and page models: objects of short keys, ids,
// texts with escapes and non-ASCII letters, integers, doubles, booleans, nested arrays.
std::string documento(std::size_t tamano) {
    std::string texto = "{\"entradas\":[";
    for (int i = 0; texto.size() < tamano; ++i) {
        if (i > 0) {
            texto += ',';
        }
        texto += fmt::format(
            R"({{"id":"{:08x}-1b2c-4d3e-8f40-{:012x}","tipo":"responder","recibida":{},)"
            R"("vencida":{},"zoom":{:.3f},"texto":"línea {}\n\"citada\" ✓",)"
            R"("contexto":{{"org":"equipo-{}","canal":null,"fijado":[{},{},{}]}}}})",
            i * 2654435761U, i, 1700000000000ULL + static_cast<unsigned long long>(i) * 977,
            i % 3 == 0 ? "true" : "false", 1.0 + i / 7.0, i, i % 50, i, i + 1, i + 2);
    }
    texto += "],\"hechas\":{}}";
    return texto;
}

const std::string& documento_64k() {
    static const std::string texto = documento(64 * 1024);
    return texto;
}

void BM_nlohmann_parse(benchmark::State& estado) {
    const std::string& texto = documento_64k();
    for (auto _ : estado) {
        auto valor = nlohmann::json::parse(texto);
        benchmark::DoNotOptimize(valor);
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(BM_nlohmann_parse);

void BM_json_leer_estricto(benchmark::State& estado) {
    const std::string& texto = documento_64k();
    if (!tirk::json::leer(texto)) {
        estado.SkipWithError("the document does not read");
        return;
    }
    for (auto _ : estado) {
        auto valor = tirk::json::leer(texto);
        benchmark::DoNotOptimize(valor);
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}
BENCHMARK(BM_json_leer_estricto);

}  // namespace

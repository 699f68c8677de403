// The scrubber over one long line full of things to cut: the cost must grow with the line,
// not with the line times its cuts.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "fallos/detalle_limpieza.hpp"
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
// Shapes whose every occurrence once looked to the end of the text: a form body's "&" with no
// ";" after it, an unclosed MIME encoded word, "bearer" glued to a word, a PEM header with no
// body after it.
constexpr const char* kFormulario[] = {"campo=valor&otro=1&"};
constexpr const char* kMimeAbierto[] = {"=?a?B?x "};
constexpr const char* kBearerPegado[] = {"bearerx "};
constexpr const char* kPemNombrado[] = {"-----BEGIN PRIVATE KEY----- x "};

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

// An at sign percent-encoded over and over, as deep as the line is long: "%2525...2540".
std::string anidado(std::size_t tamano) {
    std::string texto = "ana%";
    while (texto.size() + 2 < tamano) texto += "25";
    return texto + "40x.example";
}

// An escape nested inside another's digits as deep as the line is long: "%%%...333...41", where
// each round of decoding undoes one "%" ("%33" is "3", and the "%" before it then reads "%33").
std::string anidado_en_cifras(std::size_t tamano) {
    const auto hondo = (tamano - 2) / 2;
    return std::string(hondo, '%') + std::string(hondo, '3') + "41";
}

void medir_texto(benchmark::State& estado, std::string (*limpiar)(std::string_view),
                 const std::string& texto) {
    for (auto _ : estado) {
        benchmark::DoNotOptimize(limpiar(texto));
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations()) *
                             static_cast<std::int64_t>(texto.size()));
}

// One scrubbing function over a line of `estado.range(0)` bytes made of `trozos`.
template <std::size_t N>
void medir(benchmark::State& estado, std::string (*limpiar)(std::string_view),
           const char* const (&trozos)[N]) {
    medir_texto(estado, limpiar, linea(static_cast<std::size_t>(estado.range(0)), trozos));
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

void BM_limpiar_texto_formulario(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kFormulario);
}
void BM_limpiar_texto_mime_abierto(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kMimeAbierto);
}
void BM_limpiar_texto_bearer_pegado(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kBearerPegado);
}
void BM_limpiar_texto_pem_nombrado(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kPemNombrado);
}
void BM_limpiar_texto_codificado_anidado(benchmark::State& estado) {
    medir_texto(estado, tirk::limpiar_texto, anidado(static_cast<std::size_t>(estado.range(0))));
}
void BM_limpiar_texto_anidado_en_cifras(benchmark::State& estado) {
    medir_texto(estado, tirk::limpiar_texto,
                anidado_en_cifras(static_cast<std::size_t>(estado.range(0))));
}
// Four sizes, each four times the one before: linear cost keeps the time per byte flat.
void tamanos(benchmark::internal::Benchmark* b) {
    for (const auto tamano : {64 << 10, 256 << 10, 1 << 20, 4 << 20}) b->Arg(tamano);
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_limpiar_texto_formulario)->Apply(tamanos);
BENCHMARK(BM_limpiar_texto_mime_abierto)->Apply(tamanos);
BENCHMARK(BM_limpiar_texto_bearer_pegado)->Apply(tamanos);
BENCHMARK(BM_limpiar_texto_pem_nombrado)->Apply(tamanos);
BENCHMARK(BM_limpiar_texto_codificado_anidado)->Apply(tamanos);
BENCHMARK(BM_limpiar_texto_anidado_en_cifras)->Apply(tamanos);

// The worst shapes of the rules that look back or around: a word of at signs (each once looked
// back over the word for a dot), a JSON array of mentions, the keys of a build's hash (each
// once looked over the line around it), a secret key's object value, a query of many pairs.
constexpr const char* kArrobas[] = {"a@"};
constexpr const char* kMenciones[] = {"\"@ana\","};
constexpr const char* kClavesDeHash[] = {"commit=1 "};
constexpr const char* kObjetoSecreto[] = {"{\"password\":{\"a\":[1,{\"b\":2}]}},"};
constexpr const char* kConsulta[] = {"?q=a+b%20c&sig=Zk3pQ9"};
void BM_peor_arrobas(benchmark::State& estado) { medir(estado, tirk::limpiar_texto, kArrobas); }
void BM_peor_menciones(benchmark::State& estado) { medir(estado, tirk::limpiar_texto, kMenciones); }
void BM_peor_claves_de_hash(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kClavesDeHash);
}
void BM_peor_objeto_secreto(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kObjetoSecreto);
}
void BM_peor_consulta(benchmark::State& estado) { medir(estado, tirk::limpiar_texto, kConsulta); }
// 1, 4 and 16 MiB: a text of any size must be scrubbed in a time its size bounds.
void grandes(benchmark::internal::Benchmark* b) {
    for (const auto tamano : {1 << 20, 4 << 20, 16 << 20}) b->Arg(tamano);
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_peor_arrobas)->Apply(grandes);
BENCHMARK(BM_peor_menciones)->Apply(grandes);
BENCHMARK(BM_peor_claves_de_hash)->Apply(grandes);
BENCHMARK(BM_peor_objeto_secreto)->Apply(grandes);
BENCHMARK(BM_peor_consulta)->Apply(grandes);

// A path of short words and ids, one word of it repeated with no blank and with blanks between:
// each id cut once sent a rule over the rest of the run after it.
constexpr const char* kRutaSeguida[] = {"/a/12345"};
constexpr const char* kRutaConBlancos[] = {"/a/12345 "};
void BM_peor_ruta_seguida(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kRutaSeguida);
}
void BM_peor_ruta_con_blancos(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kRutaConBlancos);
}
// 64 KiB, 1 MiB and the scrub's bound, past which nothing is read.
void hasta_el_tope(benchmark::internal::Benchmark* b) {
    for (const auto tamano :
         {std::size_t{64} << 10, std::size_t{1} << 20, tirk::detalle::kTopeLimpieza}) {
        b->Arg(static_cast<std::int64_t>(tamano));
    }
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}
BENCHMARK(BM_peor_ruta_seguida)->Apply(hasta_el_tope);
BENCHMARK(BM_peor_ruta_con_blancos)->Apply(hasta_el_tope);

// A list of codes after a key that names them, as long as the line (each value is the key's,
// however far along it stands), and a line of such keys, each of which looks back over its words.
std::string lista_de_codigos(std::size_t tamano) {
    std::string texto = "backup codes: ";
    texto.reserve(tamano + 64);
    while (texto.size() < tamano) texto += "CopperLanternHarbor58Violet, MarbleFalconRiver73Amber ";
    texto.resize(tamano);
    return texto;
}
constexpr const char* kClavesDeLista[] = {"recovery codes: x "};
void BM_peor_lista_de_codigos(benchmark::State& estado) {
    medir_texto(estado, tirk::limpiar_texto,
                lista_de_codigos(static_cast<std::size_t>(estado.range(0))));
}
void BM_peor_claves_de_lista(benchmark::State& estado) {
    medir(estado, tirk::limpiar_texto, kClavesDeLista);
}
BENCHMARK(BM_peor_lista_de_codigos)->Apply(hasta_el_tope);
BENCHMARK(BM_peor_claves_de_lista)->Apply(hasta_el_tope);

}  // namespace

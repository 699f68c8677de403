// The replay build of a harness: feeds it every file of the folders (or the files) named on the
// command line, and the empty input, once each. Without libFuzzer, so that the normal build and
// its sanitizers replay the seeds and every past finding.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/apoyo.hpp"

namespace {

void repetir(const std::filesystem::path& archivo) {
    std::ifstream entrada(archivo, std::ios::binary);
    if (!entrada) {
        std::fprintf(stderr, "no se puede leer %s\n", archivo.c_str());
        std::exit(2);
    }
    const std::string datos{std::istreambuf_iterator<char>(entrada),
                            std::istreambuf_iterator<char>()};
    // A copy of its own, so that AddressSanitizer sees a read past the input's end.
    const std::vector<std::uint8_t> copia(datos.begin(), datos.end());
    std::fprintf(stderr, "%s\n", archivo.c_str());
    LLVMFuzzerTestOneInput(copia.data(), copia.size());
}

}  // namespace

int main(int argc, char** argv) {
    // A harness that keeps its program from one input to the next gives each input its own
    // here, so that a finding replays as it was found.
    ::setenv("TIRK_FUZZ_AISLADO", "1", 0);
    LLVMFuzzerTestOneInput(nullptr, 0);
    std::size_t entradas = 1;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path ruta = argv[i];
        if (!std::filesystem::is_directory(ruta)) {
            repetir(ruta);
            ++entradas;
            continue;
        }
        std::vector<std::filesystem::path> archivos;
        for (const auto& e : std::filesystem::directory_iterator(ruta)) {
            if (e.is_regular_file()) archivos.push_back(e.path());
        }
        // In name order, so that a failure shows the same way on every machine.
        std::sort(archivos.begin(), archivos.end());
        for (const auto& a : archivos) repetir(a);
        entradas += archivos.size();
    }
    std::printf("%zu entradas sin fallo\n", entradas);
    return 0;
}

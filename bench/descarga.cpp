// One download through the program's transfer, for bench/descarga.sh: fetches the address into
// the target (its partial file beside it) and prints the bytes and the seconds it took.
//
//   descarga <url> <target>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "descargas/descargas_gestor.hpp"
#include "descargas/transferencia.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: descarga <url> <destino>\n");
        return 2;
    }
    auto cliente = tirk::ClienteHttp::crear(std::chrono::seconds(20));
    if (!cliente) {
        std::fprintf(stderr, "%s\n", cliente.error().c_str());
        return 1;
    }
    const std::filesystem::path destino = argv[2];
    const auto inicio = std::chrono::steady_clock::now();
    const auto r =
        tirk::transferir_aqui(*cliente, "bench", argv[1], tirk::ruta_parcial(destino), destino, {});
    const std::chrono::duration<double> duracion = std::chrono::steady_clock::now() - inicio;
    if (r.fin != tirk::FinDescarga::completada()) return 1;
    std::printf("%llu %.3f\n", static_cast<unsigned long long>(r.recibidos), duracion.count());
    return 0;
}

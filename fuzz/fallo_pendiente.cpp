// The crash report waiting on disk: read into a report or a reason, and a report read writes
// back to a text that reads as the same report.

#include "fallos/fallos.hpp"
#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const auto leido = leer_pendiente(fuzz::como_texto(datos, tamano));
    if (!leido) {
        fuzz::exigir(!leido.error().empty(), "un texto dañado dice por qué");
        return 0;
    }
    const auto escrito = escribir_pendiente(*leido);
    const auto releido = leer_pendiente(escrito);
    fuzz::exigir(releido.has_value(), "lo escrito se vuelve a leer");
    fuzz::exigir(*releido == *leido, "lo escrito se lee igual");
    return 0;
}

// What a second launch sends over the single-instance socket: refused or read whole, and a
// hand-over read encodes back to a message that reads as the same hand-over.

#include "fuzz/apoyo.hpp"
#include "plataforma/gtk/instancia.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk::gtk::instancia;
    tirk::fuzz::preparar();
    const auto leido = decodificar(tirk::fuzz::como_texto(datos, tamano));
    if (!leido) return 0;
    const auto escrito = codificar(*leido);
    tirk::fuzz::exigir(decodificar(escrito) == leido, "lo escrito se lee igual");
    return 0;
}

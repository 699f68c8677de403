// The window-state file: anything reads as a set of saved windows, and what is read writes
// back to a text that reads as the same set.

#include "plataforma/gtk/estado_ventanas.hpp"

#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk::gtk;
    tirk::fuzz::preparar();
    const auto leidos = leer_estados(tirk::fuzz::como_texto(datos, tamano));
    const auto escrito = escribir_estados(leidos);
    tirk::fuzz::exigir(leer_estados(escrito) == leidos, "lo escrito se lee igual");
    return 0;
}

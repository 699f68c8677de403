// The settings file: the text reader answers a value or a reason, the start-up reader of the
// file never fails, and a value read writes back to a text that reads as the same value.

#include "nucleo/ajustes.hpp"

#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    const auto texto = fuzz::entrada_en_archivo(datos, tamano, kArchivoAjustes);
    const Ajustes al_arrancar = leer_ajustes_en(fuzz::carpeta());

    auto leidos = analizar_ajustes(texto);
    if (!leidos) {
        fuzz::exigir(!leidos.error().empty(), "un texto dañado dice por qué");
        return 0;
    }
    fuzz::exigir(al_arrancar == *leidos, "el arranque lee lo mismo que el texto");
    const auto escrito = texto_ajustes(*leidos);
    auto releidos = analizar_ajustes(escrito);
    fuzz::exigir(releidos.has_value(), "lo escrito se vuelve a leer");
    // The intensity is never written: what comes back is the default.
    leidos->intensidad = Ajustes{}.intensidad;
    fuzz::exigir(*releidos == *leidos, "lo escrito se lee igual");
    fuzz::exigir(texto_ajustes(*releidos) == escrito, "escribir dos veces da el mismo texto");
    return 0;
}

// The registry stand-in's file: the text reader answers a table or a reason, the store opened
// on the file never fails, and a table read writes back to a text that reads as the same table.

#include "plataforma/sistema/registro.hpp"

#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    const auto texto = fuzz::entrada_en_archivo(datos, tamano, "registro.json");
    const sistema::RegistroArchivo abierto(fuzz::carpeta() / "registro.json");

    const auto leida = sistema::registro_de_json(texto);
    if (!leida) {
        fuzz::exigir(!leida.error().empty(), "un texto dañado dice por qué");
        return 0;
    }
    const auto escrito = sistema::registro_a_json(*leida);
    fuzz::exigir(sistema::registro_a_json(abierto.tabla()) == escrito,
                 "el almacén lee lo mismo que el texto");
    const auto releida = sistema::registro_de_json(escrito);
    fuzz::exigir(releida.has_value(), "lo escrito se vuelve a leer");
    fuzz::exigir(sistema::registro_a_json(*releida) == escrito, "lo escrito se lee igual");
    return 0;
}

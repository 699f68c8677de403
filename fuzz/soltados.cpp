// The drop store ("soltados.json"): any text gives the batches it holds whole (none when the
// document is not one), each under a file token, and the batches read write back to a document
// that reads as the same batches.

#include <algorithm>
#include <ranges>

#include "fuzz/apoyo.hpp"
#include "soltar/almacen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    using namespace tirk::soltar;
    fuzz::preparar();
    const auto leidos = leer_documento_soltados(fuzz::como_texto(datos, tamano));
    for (const auto& [token, lote] : leidos) {
        fuzz::exigir(es_token_de_archivo(token), "cada lote lleva un token de archivo");
    }

    const auto escrito = escribir_documento_soltados(leidos);
    const auto releidos = leer_documento_soltados(escrito);
    fuzz::exigir(std::ranges::equal(std::views::keys(releidos), std::views::keys(leidos)),
                 "lo escrito se lee con los mismos lotes");
    fuzz::exigir(escribir_documento_soltados(releidos) == escrito, "lo escrito se lee igual");
    return 0;
}

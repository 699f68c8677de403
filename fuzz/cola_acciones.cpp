// The notification-action queue file: read as a whole into a queue or a reason, loaded at
// start without failing, and a queue read writes back to a text that reads as the same queue.

#include "programa/cola_acciones.hpp"

#include "avisos/acciones_aviso.hpp"
#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    const auto texto = fuzz::entrada_en_archivo(datos, tamano, kArchivoCola);
    const Cola cargada = cargar_cola(fuzz::carpeta());
    for (const auto& e : cargada.entradas) {
        fuzz::exigir(entrada_sana(e), "el arranque solo encola entradas sanas");
        fuzz::exigir(!e.entregada, "una entrada leída no está entregada");
    }

    auto leida = leer_cola(texto);
    if (!leida) {
        fuzz::exigir(!leida.error().empty(), "un texto dañado dice por qué");
        return 0;
    }
    for (const auto& e : leida->entradas) static_cast<void>(entrada_sana(e));
    const auto escrito = escribir_cola(*leida);
    const auto releida = leer_cola(escrito);
    fuzz::exigir(releida.has_value(), "lo escrito se vuelve a leer");
    fuzz::exigir(*releida == *leida, "lo escrito se lee igual");
    fuzz::exigir(escribir_cola(*releida) == escrito, "escribir dos veces da el mismo texto");
    return 0;
}

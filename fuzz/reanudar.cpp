// The resume record and the restart marker, read from their files as a start finds them: each
// answers a record or a normal start, the record is consumed by the read, and a record read
// writes back to a file that reads as the same record.

#include "programa/reanudar.hpp"

#include "fuzz/apoyo.hpp"
#include "nucleo/ajustes.hpp"
#include "programa/modo_arranque.hpp"

namespace {

// A start within the window most records the seeds carry fall into.
constexpr std::uint64_t kAhoraMs = 1'700'000'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const auto texto = fuzz::como_texto(datos, tamano);
    const auto& carpeta = fuzz::carpeta();

    const auto marca = carpeta / kArchivoReinicioPorFallo;
    fuzz::plantar(marca, texto);
    static_cast<void>(revisar_reinicio_por_fallo_en(marca, kAhoraMs / 1000));

    fuzz::plantar(carpeta / kArchivoReanudar, texto);
    const auto leido = leer_reanudar(carpeta, kAhoraMs);
    fuzz::exigir(!std::filesystem::exists(carpeta / kArchivoReanudar),
                 "el registro no sobrevive a su lectura");
    if (!leido) return 0;
    fuzz::exigir(leido->visible || !leido->foco, "sin la vista no hay foco");

    fuzz::exigir(escribir_reanudar(carpeta, *leido).has_value(), "el registro se escribe");
    const auto releido = leer_reanudar(carpeta, kAhoraMs);
    fuzz::exigir(releido == leido, "lo escrito se lee igual");
    return 0;
}

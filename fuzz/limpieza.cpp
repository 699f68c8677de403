// The scrubber over any text: it never fails, the signal handler's fixed buffers give what the
// ordinary path gives, and no plain token of the service's form is left.

#include <cstdint>
#include <string>
#include <string_view>

#include "fallos/detalle_limpieza.hpp"
#include "fallos/fallos.hpp"
#include "fuzz/apoyo.hpp"

namespace {

// The service's token form (prefix in any letter case, one byte, "_", a token byte) anywhere.
bool queda_un_token(std::string_view texto) {
    for (std::size_t i = 0; i + 5 < texto.size(); ++i) {
        if (tirk::detalle::empieza_token(texto, i) && tirk::detalle::es_de_token(texto[i + 5])) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const auto texto = fuzz::como_texto(datos, tamano);
    const auto limpio = limpiar_texto(texto);
    fuzz::exigir(!queda_un_token(limpio), "ningún token queda a la vista");
    (void)limpiar_tokens_y_correos(texto);

    // A marker is longer than most of what it replaces: a short input fits the fixed buffers
    // however much is cut.
    if (tamano <= 512) {
        detalle::TextoFijo<8192> linea;
        detalle::TextoFijo<8192> palabras;
        detalle::TextoFijo<8192> fijo;
        detalle::limpiar_lineas(texto, linea, palabras, fijo);
        fuzz::exigir(fijo.recortado() || fijo.vista() == limpio,
                     "el texto fijo da lo mismo que el libre");
    }
    return 0;
}

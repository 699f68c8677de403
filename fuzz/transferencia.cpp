// What the program and a transfer process read from each other over their socket pair: the one
// request the process reads first, and the progress and outcome it reports back, message after
// message, as the program reads them. A message read is what its bytes alone say, whatever
// follows it; its writer's bytes read back as the same message, all of them and no fewer.

#include "descargas/protocolo_transferencia.hpp"
#include "fuzz/apoyo.hpp"

namespace {

using tirk::PasoLectura;

// Checks the message at the front of `entrada`; answers its bytes, none when none reads there.
template <class Leer, class Escribir>
std::size_t revisar(std::string_view entrada, Leer leer, Escribir escribir) {
    using tirk::fuzz::exigir;
    const auto leido = leer(entrada);
    if (leido.paso != PasoLectura::Mensaje) return 0;
    exigir(leido.largo > 0 && leido.largo <= entrada.size(), "un mensaje leído está en la entrada");
    const auto solo = leer(entrada.substr(0, leido.largo));
    exigir(solo.paso == PasoLectura::Mensaje && solo.largo == leido.largo &&
               solo.mensaje == leido.mensaje,
           "lo que sigue a un mensaje no lo cambia");
    const std::string escrito = escribir(leido.mensaje);
    const auto releido = leer(escrito);
    exigir(releido.paso == PasoLectura::Mensaje && releido.largo == escrito.size() &&
               releido.mensaje == leido.mensaje,
           "lo escrito se lee igual");
    for (std::size_t n = 0; n < escrito.size(); ++n) {
        exigir(leer(std::string_view(escrito).substr(0, n)).paso == PasoLectura::Incompleto,
               "un mensaje a medias espera el resto");
    }
    return leido.largo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    tirk::fuzz::preparar();
    const auto entrada = tirk::fuzz::como_texto(datos, tamano);
    (void)revisar(entrada, tirk::leer_pedido, tirk::escribir_pedido);
    for (auto resto = entrada;;) {
        const std::size_t largo = revisar(resto, tirk::leer_informe, tirk::escribir_informe);
        if (largo == 0) break;
        resto.remove_prefix(largo);
    }
    return 0;
}

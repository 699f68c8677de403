// The quick-access model the main page sends ("tirk_acceso_rapido" and its blocks): a model is
// accepted or refused with a reason, an accepted one keeps only rows and images that pass, and
// what the panel gets back reads as the same model and is accepted as it is.

#include "acceso/acceso_rapido.hpp"

#include "comun/json.hpp"
#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    using namespace tirk::acceso;
    fuzz::preparar();
    const auto texto = fuzz::como_texto(datos, tamano);
    // Parsed as the page's arguments are; what is not JSON reaches the command as a text.
    auto valor = json::Valor::parse(texto, nullptr, false);
    if (valor.is_discarded()) valor = json::Valor(std::string(texto));

    auto aceptado = aceptar_modelo(valor);
    if (!aceptado) {
        const auto motivo = texto_motivo_rechazo(aceptado.error());
        fuzz::exigir(
            motivo == "demasiados" || (motivo.starts_with("forma_invalida:") && motivo.size() > 15),
            "un modelo rechazado dice por qué");
        return 0;
    }
    const Estado& estado = aceptado->estado;
    fuzz::exigir(estado.items.size() <= kMaximoFilas, "un modelo aceptado cabe en el panel");
    fuzz::exigir(aceptado->png_quitados <= estado.items.size(), "se quitan imágenes de filas");
    for (const auto& fila : estado.items) {
        fuzz::exigir(!fila.png || imagen_aceptable(*fila.png, kLadoPng),
                     "la imagen que queda vale");
        fuzz::exigir(!fila.marca_org || imagen_aceptable(*fila.marca_org, kLadoMarcaOrg),
                     "la marca que queda vale");
    }

    const auto escrito = estado_a_json(estado);
    const auto releido = leer_estado(escrito);
    fuzz::exigir(releido.has_value(), "lo devuelto al panel se vuelve a leer");
    fuzz::exigir(*releido == estado, "lo devuelto al panel se lee igual");
    const auto otra_vez = aceptar_modelo(escrito);
    fuzz::exigir(otra_vez.has_value(), "lo devuelto al panel se acepta");
    fuzz::exigir(otra_vez->estado == estado && otra_vez->png_quitados == 0,
                 "lo devuelto al panel se acepta igual");
    fuzz::exigir(estado_a_json(otra_vez->estado) == escrito, "escribir dos veces da lo mismo");
    return 0;
}

// What a release server and the settings hand the updater: the release description, the
// minisign key text and the signature text, cut from one input at its NUL bytes. Each reader
// answers a value or a reason; a description taken names a semantic version and an https
// address; a signature, checked over the description's bytes as the signed file, answers
// either way with a reason when it refuses.

#include "bandeja/complemento_actualizador.hpp"
#include "bandeja/firma_actualizacion.hpp"
#include "comun/url.hpp"
#include "fuzz/apoyo.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
    using namespace tirk;
    fuzz::preparar();
    const auto [descripcion, resto] = fuzz::partir(fuzz::como_texto(datos, tamano));
    const auto [clave, firma] = fuzz::partir(resto);

    if (auto leida = actualizador::leer_descripcion(descripcion)) {
        fuzz::exigir(actualizador::leer_version(leida->version).has_value(),
                     "una descripción tomada tiene versión semántica");
        auto url = analizar_url(leida->direccion_descarga);
        fuzz::exigir(url && url->scheme() == "https",
                     "una descripción tomada da una dirección https");
    } else {
        fuzz::exigir(!leida.error().empty(), "una descripción rechazada dice por qué");
    }

    auto clave_leida = actualizador::leer_clave_minisign(clave);
    if (!clave_leida) {
        fuzz::exigir(!clave_leida.error().empty(), "una clave rechazada dice por qué");
        return 0;
    }
    const auto archivo = fuzz::carpeta() / "tirk";
    fuzz::plantar(archivo, descripcion);
    auto verificada = actualizador::verificar_minisign(*clave_leida, firma, archivo, tamano);
    fuzz::exigir(verificada || !verificada.error().empty(), "una firma rechazada dice por qué");
    return 0;
}

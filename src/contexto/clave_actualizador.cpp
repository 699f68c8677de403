// Written by scripts/clave-actualizador.sh. The secret half never enters the repository.
#include "contexto/configuracion.hpp"

namespace tirk::contexto {

// The minisign public-key text ("untrusted comment: ..." and the key line), in base64.
const std::string_view kClavePublicaActualizador =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjI0RTgxODFBRThGMEI5NwpSV1NYQzQrdWdZRk9ZbU"
    "xYZ1VGOUN3TUVML05aanNIR29ENUtTb3BXK1g3Y2kybUwrVDJZY0VNQQo=";

}  // namespace tirk::contexto

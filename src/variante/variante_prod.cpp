/*
 * Hands out, by reference, one constant record built at compile time; fields not named here, such
 * as `ganchos_prueba`, keep the defaults of `Variante`.
 */
#include "variante/variante.hpp"

namespace tirk::variante {

const Variante& actual() {
    static constexpr Variante v{
        .nombre = "prod",
        .origen_web = "https://app.tirk.chat",
        .identificador = "chat.tirk.cliente.desktop",
        .clsid_activador = "5B0C8E41-3F1A-4C6E-9D27-1E8A4B7C2F90",
        .direccion_actualizaciones = "https://get.tirk.chat/desktop/macos/latest.json",
    };
    return v;
}

}  // namespace tirk::variante

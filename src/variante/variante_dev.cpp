#include "variante/variante.hpp"

namespace tirk::variante {

// The development build: its own identifier (so its settings and data folder stay apart
// from the installed program's) and the service's development site.
const Variante& actual() {
    static constexpr Variante v{
        .nombre = "dev",
        .origen_web = "https://dev.tirk.chat",
        .identificador = "chat.tirk.cliente.desktop.dev",
        .clsid_activador = "9E3D2A67-51C4-4B8F-A0E6-7C1F3D95B248",
        .direccion_actualizaciones = "https://get.tirk.chat/desktop/macos/latest.json",
    };
    return v;
}

}  // namespace tirk::variante

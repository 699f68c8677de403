/*
 * Turns a window's destination into the first address its web view loads, local or external.
 */
#include "plataforma/armazon/motor.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "plataforma/armazon/origen.hpp"

namespace tirk::armazon {

std::string direccion_de_destino(const DestinoVentana& destino) {
    if (const auto* local = std::get_if<PaginaLocal>(&destino)) {
        std::string_view ruta = local->ruta;
        // With nothing but slashes the search gives npos, clamped here, leaving "/".
        ruta.remove_prefix(std::min(ruta.find_first_not_of('/'), ruta.size()));
        return std::string(kOrigenLocal).append("/").append(ruta);
    }
    return std::get<DireccionExterna>(destino).direccion;
}

}  // namespace tirk::armazon

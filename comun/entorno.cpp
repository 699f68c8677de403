/*
 * Looks variables up in the live process environment at each call, not from a snapshot.
 */
#include "comun/entorno.hpp"

#include <cstdlib>

namespace tirk::plataforma {

Entorno entorno_del_proceso() {
    return [](std::string_view nombre) -> std::optional<std::string> {
        // getenv needs a NUL-terminated name, which a string_view does not promise.
        const std::string clave(nombre);
        if (const char* valor = std::getenv(clave.c_str())) {
            return std::string(valor);
        }
        return std::nullopt;
    };
}

}  // namespace tirk::plataforma

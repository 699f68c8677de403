/*
 * Makes a client only once the HTTP library has loaded; a failed load returns its description
 * instead.
 */
#include "descargas/cliente_http.hpp"

#include "plataforma/sistema/biblioteca_http.hpp"

namespace tirk {

std::expected<ClienteHttp, std::string> ClienteHttp::crear(std::chrono::seconds conexion) {
    if (auto r = sistema::iniciar_biblioteca_http(); !r) return std::unexpected(r.error());
    ClienteHttp cliente;
    cliente.conexion = conexion;
    return cliente;
}

}  // namespace tirk

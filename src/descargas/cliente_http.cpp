#include "descargas/cliente_http.hpp"

#include <curl/curl.h>

#include "plataforma/sistema/biblioteca_http.hpp"

namespace tirk {

std::expected<ClienteHttp, std::string> ClienteHttp::crear(std::chrono::seconds conexion) {
    if (auto r = sistema::iniciar_biblioteca_http(); !r) return std::unexpected(r.error());
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
        return std::unexpected(std::string("el cliente HTTP no tiene TLS"));
    }
    ClienteHttp cliente;
    cliente.conexion = conexion;
    return cliente;
}

}  // namespace tirk

#include "descargas/cliente_http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace tirk {

namespace {

// The library's global set-up is done once per process and never undone: other parts of the
// program (crash reports) share it.
std::expected<void, std::string> iniciar_biblioteca() {
    static std::once_flag una_vez;
    static CURLcode codigo = CURLE_OK;
    std::call_once(una_vez, [] { codigo = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (codigo != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(codigo)));
    return {};
}

}  // namespace

std::expected<ClienteHttp, std::string> ClienteHttp::crear(std::chrono::seconds conexion) {
    if (auto r = iniciar_biblioteca(); !r) return std::unexpected(r.error());
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
        return std::unexpected(std::string("el cliente HTTP no tiene TLS"));
    }
    ClienteHttp cliente;
    cliente.conexion = conexion;
    return cliente;
}

}  // namespace tirk

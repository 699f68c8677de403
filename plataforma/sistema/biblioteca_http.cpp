#include "plataforma/sistema/biblioteca_http.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <mutex>

namespace tirk::sistema {

std::expected<void, std::string> iniciar_biblioteca_http() {
    static std::once_flag una_vez;
    // Never destroyed: a transfer thread may ask for it while the process ends.
    static auto* const resultado = new std::expected<void, std::string>();
    std::call_once(una_vez, [] {
        // Only the first set-up of the TLS library decides whether it cleans up at exit: it
        // must come before the HTTP library's, which sets it up with the defaults.
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                                 OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                             nullptr) != 1) {
            *resultado = std::unexpected(std::string("no se pudo preparar la biblioteca TLS"));
            return;
        }
        if (const auto codigo = curl_global_init(CURL_GLOBAL_DEFAULT); codigo != CURLE_OK) {
            *resultado = std::unexpected(std::string(curl_easy_strerror(codigo)));
        }
    });
    return *resultado;
}

}  // namespace tirk::sistema

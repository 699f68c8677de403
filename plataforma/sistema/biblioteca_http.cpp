// The HTTP library is loaded on the first transfer, not with the program. With its TLS library
// and what Debian builds it with (a second TLS library, LDAP, SSH, Kerberos...), loading it costs
// the UI process about 6 MiB before it does anything, and setting it up 2 MiB more: a session
// that neither downloads, nor reports a crash, nor looks for updates would carry all that for
// nothing. The program calls the library by its own function names; the definitions below stand
// in for them and hand each call on to the library once it is loaded.

#include "plataforma/sistema/biblioteca_http.hpp"

// The stand-ins take the place of functions the header may also define as type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <optional>

namespace tirk::sistema {

namespace {

// The ABI versions the headers we build with are for.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the TLS library is loaded as libssl.so.3");
constexpr const char* kBibliotecaTls = "libssl.so.3";
constexpr const char* kBibliotecaHttp = "libcurl.so.4";

// The library's functions the program calls, as it defines them.
struct Tabla {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_free) free;
    decltype(&::curl_version_info) version_info;
};

// The outcome of the one attempt to load and set the library up. Never destroyed: a transfer
// thread may still call while the process ends.
struct Carga {
    std::optional<Tabla> tabla;
    std::expected<void, std::string> resultado;
};

template <typename F>
bool resolver(void* biblioteca, const char* nombre, F& destino) {
    destino = reinterpret_cast<F>(::dlsym(biblioteca, nombre));
    return destino != nullptr;
}

std::expected<Tabla, std::string> cargar_tabla() {
    // Only the first set-up of the TLS library decides whether it cleans up at exit: it must
    // come before the HTTP library's, which sets it up with the defaults.
    void* tls = ::dlopen(kBibliotecaTls, RTLD_NOW | RTLD_LOCAL);
    decltype(&::OPENSSL_init_ssl) iniciar_tls = nullptr;
    if (tls == nullptr || !resolver(tls, "OPENSSL_init_ssl", iniciar_tls)) {
        const char* e = ::dlerror();
        return std::unexpected("no se pudo cargar la biblioteca TLS: " +
                               std::string(e != nullptr ? e : kBibliotecaTls));
    }
    if (iniciar_tls(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                        OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                    nullptr) != 1) {
        return std::unexpected(std::string("no se pudo preparar la biblioteca TLS"));
    }
    void* http = ::dlopen(kBibliotecaHttp, RTLD_NOW | RTLD_LOCAL);
    if (http == nullptr) {
        const char* e = ::dlerror();
        return std::unexpected("no se pudo cargar el cliente HTTP: " +
                               std::string(e != nullptr ? e : kBibliotecaHttp));
    }
    Tabla t{};
    const bool completa =
        resolver(http, "curl_global_init", t.global_init) &&
        resolver(http, "curl_easy_init", t.easy_init) &&
        resolver(http, "curl_easy_setopt", t.easy_setopt) &&
        resolver(http, "curl_easy_perform", t.easy_perform) &&
        resolver(http, "curl_easy_cleanup", t.easy_cleanup) &&
        resolver(http, "curl_easy_getinfo", t.easy_getinfo) &&
        resolver(http, "curl_easy_strerror", t.easy_strerror) &&
        resolver(http, "curl_slist_append", t.slist_append) &&
        resolver(http, "curl_slist_free_all", t.slist_free_all) &&
        resolver(http, "curl_url", t.url) && resolver(http, "curl_url_cleanup", t.url_cleanup) &&
        resolver(http, "curl_url_set", t.url_set) && resolver(http, "curl_url_get", t.url_get) &&
        resolver(http, "curl_free", t.free) && resolver(http, "curl_version_info", t.version_info);
    if (!completa) return std::unexpected(std::string("el cliente HTTP está incompleto"));
    return t;
}

// The functions, once found. Published before the library sets itself up: where the program
// exports its stand-ins (debug builds), the library's own calls to its public functions come
// through them, and must not wait for the set-up they are part of.
std::atomic<const Tabla*> g_tabla{nullptr};

const Carga& carga() {
    static std::once_flag una_vez;
    static auto* const c = new Carga();
    std::call_once(una_vez, [] {
        auto tabla = cargar_tabla();
        if (!tabla) {
            c->resultado = std::unexpected(std::move(tabla.error()));
            return;
        }
        c->tabla = *tabla;
        const Tabla* t = &*c->tabla;
        g_tabla.store(t, std::memory_order_release);
        if (const auto codigo = t->global_init(CURL_GLOBAL_DEFAULT); codigo != CURLE_OK) {
            c->resultado = std::unexpected(std::string(t->easy_strerror(codigo)));
            return;
        }
        const curl_version_info_data* info = t->version_info(CURLVERSION_NOW);
        if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
            c->resultado = std::unexpected(std::string("el cliente HTTP no tiene TLS"));
        }
    });
    return *c;
}

// The library's functions, loading it first if nobody did; none if it could not be loaded.
const Tabla* tabla() {
    if (const Tabla* t = g_tabla.load(std::memory_order_acquire)) return t;
    (void)carga();
    return g_tabla.load(std::memory_order_acquire);
}

}  // namespace

std::expected<void, std::string> iniciar_biblioteca_http() { return carga().resultado; }

}  // namespace tirk::sistema

// The stand-ins, for the functions the program calls (the set-up is the loader's alone). Each
// loads the library if nobody did yet; without it, each fails the way the library itself
// reports a failure.
using tirk::sistema::tabla;

extern "C" {

CURL* curl_easy_init() {
    const auto* t = tabla();
    return t != nullptr ? t->easy_init() : nullptr;
}

// One argument follows the option, of the type its number's range says, as the library reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption opcion, ...) {
    const auto* t = tabla();
    if (t == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, opcion);
    CURLcode r = CURLE_BAD_FUNCTION_ARGUMENT;
    if (opcion < CURLOPTTYPE_OBJECTPOINT) {
        r = t->easy_setopt(curl, opcion, va_arg(args, long));
    } else if (opcion < CURLOPTTYPE_FUNCTIONPOINT) {
        r = t->easy_setopt(curl, opcion, va_arg(args, void*));
    } else if (opcion < CURLOPTTYPE_OFF_T) {
        using Funcion = void (*)();
        r = t->easy_setopt(curl, opcion, va_arg(args, Funcion));
    } else if (opcion < CURLOPTTYPE_BLOB) {
        r = t->easy_setopt(curl, opcion, va_arg(args, curl_off_t));
    } else {
        r = t->easy_setopt(curl, opcion, va_arg(args, void*));
    }
    va_end(args);
    return r;
}

CURLcode curl_easy_perform(CURL* curl) {
    const auto* t = tabla();
    return t != nullptr ? t->easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    if (const auto* t = tabla(); t != nullptr) t->easy_cleanup(curl);
}

// Every item's argument is a pointer to where its value goes.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO dato, ...) {
    const auto* t = tabla();
    if (t == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, dato);
    const CURLcode r = t->easy_getinfo(curl, dato, va_arg(args, void*));
    va_end(args);
    return r;
}

const char* curl_easy_strerror(CURLcode codigo) {
    const auto* t = tabla();
    return t != nullptr ? t->easy_strerror(codigo) : "the HTTP library could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* lista, const char* texto) {
    const auto* t = tabla();
    return t != nullptr ? t->slist_append(lista, texto) : nullptr;
}

void curl_slist_free_all(curl_slist* lista) {
    if (const auto* t = tabla(); t != nullptr) t->slist_free_all(lista);
}

CURLU* curl_url() {
    const auto* t = tabla();
    return t != nullptr ? t->url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (const auto* t = tabla(); t != nullptr) t->url_cleanup(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart parte, const char* texto, unsigned int opciones) {
    const auto* t = tabla();
    return t != nullptr ? t->url_set(url, parte, texto, opciones) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart parte, char** texto, unsigned int opciones) {
    const auto* t = tabla();
    return t != nullptr ? t->url_get(url, parte, texto, opciones) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (const auto* t = tabla(); t != nullptr) t->free(p);
}

}  // extern "C"

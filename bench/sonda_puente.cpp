// A probe that bench/comparar.sh preloads (LD_PRELOAD) into the program and into the bare
// window alike. The bare window reads the text of every script message from the page with
// jsc_value_to_string, the program the parameters of every user message from its page with
// webkit_user_message_get_parameters, both on their main thread; the probe stands in front of
// those functions and notes, in the native side's own process:
//   - the first "tirk_carga_pintada": milliseconds since the exec of the process, whose
//     monotonic time the launcher put in TIRK_COMPARAR_EXEC_NS ("pintada <ms>");
//   - the arrival of every "tirk_version", in batches of TIRK_COMPARAR_LLAMADAS: once a batch
//     has come, the gaps between its consecutive arrivals, one sequential round trip each
//     ("llamadas <us> ..."), a line per batch. The page waits for its turn between batches, so
//     the gap from one batch to the next is no round trip and is left out.
// Its lines are appended to the file named by TIRK_COMPARAR_SONDA. It writes nothing while a
// batch runs, so that it costs both subjects the same few nanoseconds a message.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The values are opaque here: only their text is read, through the real functions.
using Convertir = char* (*)(void*);
using Parametros = void* (*)(void*);
using Hijos = std::size_t (*)(void*);
using Hijo = void* (*)(void*, std::size_t);
using Cadena = const char* (*)(void*, std::size_t*);
using Soltar = void (*)(void*);

std::int64_t ahora_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Sonda {
    std::mutex mutex;
    Convertir real = nullptr;
    Parametros parametros = nullptr;
    Hijos hijos = nullptr;
    Hijo hijo = nullptr;
    Cadena cadena = nullptr;
    Soltar soltar = nullptr;
    int fd = -1;
    std::int64_t exec_ns = -1;
    std::size_t llamadas = 0;
    bool pintada = false;
    std::vector<std::int64_t> llegadas;
};

Sonda& sonda() {
    static Sonda s;
    return s;
}

void escribir(int fd, const std::string& linea) {
    std::size_t hecho = 0;
    while (fd >= 0 && hecho < linea.size()) {
        const ssize_t n = ::write(fd, linea.data() + hecho, linea.size() - hecho);
        if (n <= 0) return;
        hecho += static_cast<std::size_t>(n);
    }
}

std::string numero(double valor) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.1f", valor);
    return texto;
}

void anotar(Sonda& s, const char* texto, std::int64_t llegada) {
    if (!s.pintada && std::strstr(texto, "tirk_carga_pintada") != nullptr) {
        s.pintada = true;
        const double ms = s.exec_ns >= 0 ? static_cast<double>(llegada - s.exec_ns) / 1e6 : -1.0;
        escribir(s.fd, "pintada " + numero(ms) + "\n");
        return;
    }
    if (s.llamadas < 2 || std::strstr(texto, "tirk_version") == nullptr) return;
    s.llegadas.push_back(llegada);
    if (s.llegadas.size() < s.llamadas) return;
    std::string linea = "llamadas";
    for (std::size_t i = 1; i < s.llegadas.size(); ++i) {
        linea += ' ';
        linea += numero(static_cast<double>(s.llegadas[i] - s.llegadas[i - 1]) / 1e3);
    }
    s.llegadas.clear();
    escribir(s.fd, linea + "\n");
}

__attribute__((constructor)) void iniciar() {
    // The web and network processes started later must not carry the probe.
    ::unsetenv("LD_PRELOAD");
    auto& s = sonda();
    s.real = reinterpret_cast<Convertir>(::dlsym(RTLD_NEXT, "jsc_value_to_string"));
    s.parametros =
        reinterpret_cast<Parametros>(::dlsym(RTLD_NEXT, "webkit_user_message_get_parameters"));
    s.hijos = reinterpret_cast<Hijos>(::dlsym(RTLD_DEFAULT, "g_variant_n_children"));
    s.hijo = reinterpret_cast<Hijo>(::dlsym(RTLD_DEFAULT, "g_variant_get_child_value"));
    s.cadena = reinterpret_cast<Cadena>(::dlsym(RTLD_DEFAULT, "g_variant_get_string"));
    s.soltar = reinterpret_cast<Soltar>(::dlsym(RTLD_DEFAULT, "g_variant_unref"));
    if (const char* archivo = std::getenv("TIRK_COMPARAR_SONDA")) {
        s.fd = ::open(archivo, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (const char* exec = std::getenv("TIRK_COMPARAR_EXEC_NS")) {
        s.exec_ns = std::strtoll(exec, nullptr, 10);
    }
    if (const char* n = std::getenv("TIRK_COMPARAR_LLAMADAS")) {
        s.llamadas = std::strtoul(n, nullptr, 10);
    }
    s.llegadas.reserve(s.llamadas);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* jsc_value_to_string(void* valor) {
    const std::int64_t llegada = ahora_ns();
    auto& s = sonda();
    char* texto = s.real != nullptr ? s.real(valor) : nullptr;
    if (texto != nullptr) {
        const std::lock_guard bloqueo(s.mutex);
        anotar(s, texto, llegada);
    }
    return texto;
}

// A call from the program's page is (document, address, origin, command, arguments, headers):
// the command, its fourth part, is all the probe reads.
extern "C" __attribute__((visibility("default"))) void* webkit_user_message_get_parameters(
    void* mensaje) {
    const std::int64_t llegada = ahora_ns();
    auto& s = sonda();
    void* parametros = s.parametros != nullptr ? s.parametros(mensaje) : nullptr;
    if (parametros != nullptr && s.hijos != nullptr && s.hijo != nullptr && s.cadena != nullptr &&
        s.soltar != nullptr && s.hijos(parametros) == 6) {
        void* comando = s.hijo(parametros, 3);
        const char* texto = s.cadena(comando, nullptr);
        {
            const std::lock_guard bloqueo(s.mutex);
            if (texto != nullptr) anotar(s, texto, llegada);
        }
        s.soltar(comando);
    }
    return parametros;
}

// A probe that bench/comparar.sh preloads (LD_PRELOAD) into the program and into the bare
// window alike. Both read the text of every script message from the page with
// jsc_value_to_string on their main thread; the probe stands in front of that function and
// notes, in the native side's own process:
//   - the first "tirk_carga_pintada": milliseconds since the exec of the process, whose
//     monotonic time the launcher put in TIRK_COMPARAR_EXEC_NS ("pintada <ms>");
//   - the arrival of every "tirk_version": once TIRK_COMPARAR_LLAMADAS of them have come, the
//     gaps between consecutive arrivals, one sequential round trip each ("llamadas <us> ...").
// Its lines are appended to the file named by TIRK_COMPARAR_SONDA. It writes nothing while the
// calls run, so that it costs both subjects the same few nanoseconds a message.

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

// The value is opaque here: only its text is read, through the real function.
using Convertir = char* (*)(void*);

std::int64_t ahora_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Sonda {
    std::mutex mutex;
    Convertir real = nullptr;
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
    if (s.llegadas.size() >= s.llamadas || std::strstr(texto, "tirk_version") == nullptr) return;
    s.llegadas.push_back(llegada);
    if (s.llegadas.size() < s.llamadas) return;
    std::string linea = "llamadas";
    for (std::size_t i = 1; i < s.llegadas.size(); ++i) {
        linea += ' ';
        linea += numero(static_cast<double>(s.llegadas[i] - s.llegadas[i - 1]) / 1e3);
    }
    escribir(s.fd, linea + "\n");
}

__attribute__((constructor)) void iniciar() {
    // The web and network processes started later must not carry the probe.
    ::unsetenv("LD_PRELOAD");
    auto& s = sonda();
    s.real = reinterpret_cast<Convertir>(::dlsym(RTLD_NEXT, "jsc_value_to_string"));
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

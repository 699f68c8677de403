// A program that dies as the tests ask, with the fatal-error hook installed as the real
// program installs it.
//
//   fallos_hijo <modo> <carpeta | -> [url del servicio]

#include <sys/resource.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"
#include "fallos/fallos.hpp"

namespace {

// A real null dereference, which the undefined-behaviour checks must not turn into an abort.
__attribute__((no_sanitize("undefined"))) void escribir_en_nulo() {
    volatile int* volatile nulo = nullptr;
    *nulo = 1;
}

volatile int fondo = INT_MAX;

// Deep enough to run off any thread's stack.
__attribute__((noinline)) int hundirse(int n) {
    volatile char relleno[4096];
    relleno[0] = static_cast<char>(n);
    if (n == fondo) return 0;
    return hundirse(n + 1) + relleno[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const rlimit sin_volcado{0, 0};
    ::setrlimit(RLIMIT_CORE, &sin_volcado);

    const std::string_view modo = argv[1];
    const std::string_view carpeta = argv[2];
    std::optional<tirk::ConfigSentry> destino;
    if (argc > 3) destino = tirk::ConfigSentry{argv[3], "k1"};
    tirk::instalar_gancho_panic(destino);
    if (carpeta != "-") tirk::fijar_carpeta_de_fallos(std::string(carpeta));

    if (modo == "fatal") tirk::fallo_fatal("ajustes bloqueados");
    if (modo == "excepcion") throw std::runtime_error("sin atrapar en /home/ana/x");
    if (modo == "nulo") escribir_en_nulo();
    if (modo == "abortar") std::abort();
    if (modo == "trampa") std::raise(SIGTRAP);
    if (modo == "contenido-y-abortar") {
        // The thread survives a fatal error that its boundary contained; a later abort on it
        // is a crash of its own.
        (void)tirk::contener_fallo([] { tirk::fallo_fatal("contenido"); });
        std::abort();
    }
    if (modo == "enorme") tirk::fallo_fatal(std::string(4 * 1024 * 1024, '\x01'));
    if (modo == "desborde-hilo") {
        auto hilo = tirk::lanzar_hilo("tirk-desborde", [] { (void)hundirse(0); });
        if (!hilo) return 3;
        (void)hilo->unir();
        return 0;
    }
    if (modo == "nulo-hilo" || modo == "fatal-hilo") {
        auto hilo = tirk::lanzar_hilo("tirk-acciones-aviso", [modo] {
            if (modo == "nulo-hilo") escribir_en_nulo();
            tirk::fallo_fatal("cola bloqueada");
        });
        if (!hilo) return 3;
        (void)hilo->unir();
        return 0;
    }
    if (modo == "cruce") {
        // The first fatal error of the process, though it carries the mark of a nested one.
        tirk::llamar_gancho(tirk::info_del_hilo_actual(
            std::string(tirk::kPrefijoCruceNativo) + ": x", tirk::Lugar{"a.cpp", 1}));
        return 0;
    }
    return 4;
}

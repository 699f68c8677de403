// A program that dies as the tests ask, with the fatal-error hook installed as the real
// program installs it.
//
//   fallos_hijo <modo> <carpeta | -> [url del servicio]

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"
#include "comun/log.hpp"
#include "fallos/fallos.hpp"
#include "tests/apoyo/desborde.hpp"
#include "tests/fallos/en_vuelo.hpp"

namespace {

// A real null dereference, which the undefined-behaviour checks must not turn into an abort.
// Never inlined: every caller faults at the same instruction.
__attribute__((no_sanitize("undefined"), noinline)) void escribir_en_nulo() {
    volatile int* volatile nulo = nullptr;
    *nulo = 1;
}

// A fault with frame registers that point at unmapped memory, as a smashed stack leaves them:
// whoever unwinds from here reads that memory and faults in turn. `ilegal` faults with an
// illegal instruction instead of a bad write. Answers false where it cannot be done.
__attribute__((noinline)) bool fallar_con_la_pila_rota([[maybe_unused]] bool ilegal) {
#if defined(__x86_64__)
    if (ilegal) asm volatile("mov $0x10, %%rsp\n\tmov $0x10, %%rbp\n\tud2\n" ::: "memory");
    asm volatile("mov $0x10, %%rsp\n\tmov $0x10, %%rbp\n\tmovl $1, (%%rsp)\n" ::: "memory");
    return true;
#else
    return false;
#endif
}

// The sanitizers' allocation hook, called from inside every allocation; absent in a build
// without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                  std::size_t),
                                                         void (*)(const volatile void*))
    __attribute__((weak));

// An allocator whose lock is held by a thread that faulted inside it: once armed, the next
// allocation takes the lock and faults there; any allocation after it waits for ever, as it
// would on a lock nobody will release.
std::atomic<bool> armado{false};
std::atomic<bool> tomado{false};

void al_reservar(const volatile void*, std::size_t) {
    if (!armado.load()) return;
    if (!tomado.exchange(true)) escribir_en_nulo();
    const timespec paso{0, 10'000'000};
    while (true) ::nanosleep(&paso, nullptr);
}
// The runtime takes the pair or nothing.
void al_liberar(const volatile void*) {}

// A logger that faults on the first record it is handed, as one with a damaged buffer would.
class RegistradorRoto : public tirk::log::Registrador {
  public:
    [[nodiscard]] bool habilitado(const tirk::log::Metadatos&) const override { return true; }
    void registrar(const tirk::log::Registro&) override { escribir_en_nulo(); }
    void vaciar() override {}
};

// A logger that takes its time over every record, as one writing to a slow disk does: a
// thread that logs after its report was stopped is then still running when the exit's wait
// returns, unless that wait joined it.
class RegistradorLento : public tirk::log::Registrador {
  public:
    [[nodiscard]] bool habilitado(const tirk::log::Metadatos&) const override { return true; }
    void registrar(const tirk::log::Registro&) override {
        const timespec paso{0, 200'000'000};
        ::nanosleep(&paso, nullptr);
    }
    void vaciar() override {}
};

// Run after the exit's wait for the reports (registered before it): says on the standard error
// whether a thread that sends a report, or the start-up review's, is still there.
void comprobar_hilos_de_envio() {
    const bool quedan = tirk::prueba::en_vuelo::hay_hilo_llamado("tirk-fallo-sentry") ||
                        tirk::prueba::en_vuelo::hay_hilo_llamado("tirk-fallos");
    const std::string_view texto = quedan ? "quedan hilos de envío\n" : "sin hilos de envío\n";
    (void)::write(STDERR_FILENO, texto.data(), texto.size());
}

// The reports in flight are reset at exit after every static destructor of the program: before
// every other static is built, the closing runs after all of them are gone.
struct CierreAlFinal {
    CierreAlFinal() { (void)tirk::prueba::en_vuelo::registrar_cierre(); }
};
__attribute__((init_priority(101))) const CierreAlFinal cierre_al_final;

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
    if (modo == "fatal-registro-roto") {
        if (!tirk::log::instalar(std::make_unique<RegistradorRoto>())) return 3;
        tirk::log::fijar_nivel_maximo(tirk::log::Filtro::trace);
        tirk::fallo_fatal("ajustes bloqueados");
    }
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
        auto hilo = tirk::lanzar_hilo("tirk-desborde", [] { (void)tirk::prueba::hundirse(0); });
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
    if (modo == "malloc-hilo-crudo") {
        if (__sanitizer_install_malloc_and_free_hooks == nullptr ||
            __sanitizer_install_malloc_and_free_hooks(&al_reservar, &al_liberar) == 0) {
            return 5;
        }
        // A thread nobody named through lanzar_hilo, though it inherits the system name of
        // the thread that started it, as libcurl's resolver threads do.
        auto hilo = tirk::lanzar_hilo("tirk-bloqueo", [] {
            std::thread crudo([] {
                // Called through a volatile pointer: a pair the compiler sees may go unmade.
                void* (*volatile reservar)(std::size_t) = &std::malloc;
                armado.store(true);
                std::free(reservar(64));
            });
            crudo.join();
        });
        if (!hilo) return 3;
        (void)hilo->unir();
        return 0;
    }
    if (modo == "pila-rota" || modo == "pila-rota-ilegal") {
        if (!fallar_con_la_pila_rota(modo == "pila-rota-ilegal")) return 5;
        return 0;
    }
    if (modo.starts_with("rastros-al-salir")) {
        // A library loaded earlier (a web view brings many) may set the TLS library up before
        // the program does, and with it the clean-up at exit that the program's set-up declines.
        if (modo.ends_with("-tls-ajeno") && OPENSSL_init_ssl(0, nullptr) != 1) return 3;
        return tirk::prueba::en_vuelo::poner_en_vuelo(!modo.contains("sin-cierre"));
    }
    if (modo == "envio-tras-cierre") {
        // Once the exit closed them, a report is not even attempted.
        const int puerto = tirk::prueba::en_vuelo::abrir_escucha();
        if (puerto == 0 || !tirk::cerrar_envios_de_fallos()) return 3;
        const auto resultado = tirk::post_evento_sentry(
            "https://127.0.0.1:" + std::to_string(puerto) + "/api/1/store/", "k1",
            tirk::armar_evento(tirk::log::Nivel::error, "tarde", "prueba", false),
            std::chrono::seconds(30));
        return !resultado && resultado.error() == tirk::kEnviosCerrados ? 0 : 7;
    }
    if (modo == "envios-al-salir") {
        // The hook's report and the start-up review's, both to a service that holds them
        // unanswered when the program ends.
        if (!destino || std::atexit(&comprobar_hilos_de_envio) != 0 ||
            !tirk::log::instalar(std::make_unique<RegistradorLento>())) {
            return 3;
        }
        tirk::log::fijar_nivel_maximo(tirk::log::Filtro::trace);
        (void)tirk::contener_fallo([] { tirk::fallo_fatal("contenido"); });
        tirk::lanzar_revision_fallos(tirk::ContextoFallos{std::string(carpeta), destino});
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

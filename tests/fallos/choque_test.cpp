// Real crashes: a child program dies by each fatal path, and the report must be on disk.

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comun/reloj.hpp"
#include "evento_prueba.hpp"
#include "fallos/fallos.hpp"
#include "servidor_prueba.hpp"
#include "variante/variante.hpp"

extern char** environ;

namespace tirk {
namespace {

using prueba::CarpetaTemporal;
using prueba::leer_todo;
using prueba::ServidorPrueba;

struct Salida {
    bool por_senal = false;
    int codigo = -1;  // the signal, or the exit code
    bool colgado = false;
    std::string error_estandar;
};

// Runs the child with the sanitizer's own fatal-signal handlers and signal stacks off, so
// that ours run.
// `itinerante`, when given, is the child's roaming data folder. A child that has not ended
// after `vigilancia` hangs: it is killed, and `colgado` says so.
Salida ejecutar_hijo(const std::vector<std::string>& argumentos, const std::string& itinerante,
                     const std::filesystem::path& carpeta_registro,
                     std::chrono::seconds vigilancia = std::chrono::seconds(60)) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("ASAN_OPTIONS=")) continue;
        if (!itinerante.empty() && v.starts_with("XDG_CONFIG_HOME=")) continue;
        entorno.emplace_back(v);
    }
    entorno.emplace_back(
        "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigbus=0:"
        "handle_sigfpe=0:handle_sigill=0:detect_leaks=0:use_sigaltstack=0");
    if (!itinerante.empty()) entorno.emplace_back("XDG_CONFIG_HOME=" + itinerante);

    std::vector<std::string> args{TIRK_FALLOS_HIJO};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto archivo_error = carpeta_registro / "stderr.txt";
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 2, archivo_error.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    Salida salida;
    if (rc != 0) return salida;
    int estado = 0;
    // A watchdog against a hung child, not a measure: the child either ends at once or never.
    const auto plazo = std::chrono::steady_clock::now() + vigilancia;
    while (::waitpid(pid, &estado, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > plazo) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &estado, 0);
            salida.colgado = true;
            break;
        }
        ::usleep(20'000);
    }
    salida.por_senal = WIFSIGNALED(estado);
    salida.codigo = salida.por_senal ? WTERMSIG(estado) : WEXITSTATUS(estado);
    salida.error_estandar = leer_todo(archivo_error);
    return salida;
}

struct Caso {
    std::string modo;
    std::optional<int> senal;  // absent: the child ends by itself with 0
    std::string_view mensaje;
    std::string_view hilo;
    std::string_view level;
    // How the location starts: the source file (as the source tree names it) of a fatal
    // error, the signal and the program's first frame of a fatal signal.
    std::string_view lugar;
};

constexpr std::string_view kEnElHijo = "tests/fallos/fallos_hijo.cpp:";

const Caso kCasos[] = {
    {"fatal", SIGABRT, "panic: ajustes bloqueados", "main", "fatal", kEnElHijo},
    {"excepcion", SIGABRT, "panic: sin atrapar en /home/[usuario]/x", "main", "fatal",
     "(lugar desconocido)"},
    // The logger faults while the hook logs the error: the report still says which error.
    {"fatal-registro-roto", SIGSEGV, "panic: ajustes bloqueados", "main", "fatal",
     "SIGSEGV en fallos_hijo+0x"},
    {"nulo", SIGSEGV, "panic: señal SIGSEGV", "main", "fatal", "SIGSEGV en fallos_hijo+0x"},
    {"abortar", SIGABRT, "panic: señal SIGABRT", "main", "fatal", "SIGABRT en fallos_hijo+0x"},
    {"contenido-y-abortar", SIGABRT, "panic: señal SIGABRT", "main", "fatal",
     "SIGABRT en fallos_hijo+0x"},
    {"trampa", SIGTRAP, "panic: señal SIGTRAP", "main", "fatal", "SIGTRAP en fallos_hijo+0x"},
    {"desborde-hilo", SIGSEGV, "panic: señal SIGSEGV", "tirk-desborde", "error",
     "SIGSEGV en fallos_hijo+0x"},
    {"nulo-hilo", SIGSEGV, "panic: señal SIGSEGV", "tirk-acciones-aviso", "error",
     "SIGSEGV en fallos_hijo+0x"},
    {"fatal-hilo", std::nullopt, "panic: cola bloqueada", "tirk-acciones-aviso", "error",
     kEnElHijo},
    {"cruce", std::nullopt, "panic: fallo fatal en una función que no puede propagarlo: x", "main",
     "fatal", "a.cpp:1"},
};

void comprobar_informe(const Caso& c, const std::filesystem::path& archivo, std::uint64_t antes,
                       std::uint64_t despues) {
    ASSERT_TRUE(std::filesystem::exists(archivo)) << c.modo;
    const auto pendiente = leer_pendiente(leer_todo(archivo));
    ASSERT_TRUE(pendiente.has_value()) << c.modo << ": " << pendiente.error();
    const auto& evento = pendiente->evento;
    EXPECT_EQ(pendiente->intentos, 0U);
    EXPECT_GE(pendiente->creado, antes) << c.modo;
    EXPECT_LE(pendiente->creado, despues) << c.modo;
    EXPECT_EQ(evento["message"]["formatted"], c.mensaje) << c.modo;
    EXPECT_EQ(evento["tags"]["hilo"], c.hilo) << c.modo;
    EXPECT_EQ(evento["level"], c.level) << c.modo;
    EXPECT_EQ(evento["logger"], kObjetivoPanic);
    EXPECT_EQ(evento["tags"]["variante"], std::string(variante::actual().identificador));
    EXPECT_EQ(evento.size(), 14U) << evento.dump();
    EXPECT_TRUE(prueba::es_id_de_evento(evento["event_id"])) << c.modo;
    EXPECT_EQ(evento["debug_meta"]["images"][0]["code_id"],
              prueba::id_de_compilacion_del_archivo(TIRK_FALLOS_HIJO))
        << c.modo;
    EXPECT_EQ(evento["fingerprint"], json::Valor::array({"panic", evento["extra"]["lugar"]}));
    EXPECT_TRUE(evento["extra"]["lugar"].get<std::string>().starts_with(c.lugar))
        << c.modo << ": " << evento["extra"]["lugar"];
    EXPECT_EQ(static_cast<std::uint64_t>(evento["timestamp"].get<double>() * 1000.0 + 0.5),
              pendiente->creado);
    const auto backtrace = evento["extra"]["backtrace"].get<std::string>();
    EXPECT_FALSE(backtrace.empty()) << c.modo;
    for (auto p = backtrace.find("/home/"); p != std::string::npos;
         p = backtrace.find("/home/", p + 1)) {
        EXPECT_EQ(backtrace.compare(p, 15, "/home/[usuario]"), 0) << backtrace;
    }
    // Written whole and renamed into place: no temporary file is left.
    std::size_t entradas = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(archivo.parent_path())) {
        ++entradas;
    }
    EXPECT_EQ(entradas, 1U) << c.modo;
}

TEST(Choque, CadaCaminoFatalDejaElInformeEnLaCarpetaDeFallos) {
    std::map<std::string, std::string> lugares;
    for (const auto& c : kCasos) {
        CarpetaTemporal tmp;
        const auto carpeta = tmp.ruta() / "datos" / "app";
        const auto antes = RelojSistema().unix_ms();
        const auto salida = ejecutar_hijo({c.modo, carpeta.string()}, "", tmp.ruta());
        const auto despues = RelojSistema().unix_ms();
        if (c.senal) {
            EXPECT_TRUE(salida.por_senal) << c.modo << "\n" << salida.error_estandar;
            EXPECT_EQ(salida.codigo, *c.senal) << c.modo << "\n" << salida.error_estandar;
        } else {
            EXPECT_FALSE(salida.por_senal) << c.modo << "\n" << salida.error_estandar;
            EXPECT_EQ(salida.codigo, 0) << c.modo << "\n" << salida.error_estandar;
        }
        comprobar_informe(c, carpeta / kArchivoPendiente, antes, despues);
        if (const auto pendiente = leer_pendiente(leer_todo(carpeta / kArchivoPendiente))) {
            lugares[c.modo] = pendiente->evento["extra"]["lugar"].get<std::string>();
        }
    }
    // Signal crashes group by the place in the program: one faulting instruction reached from
    // two threads is one group; aborts called from two places are two.
    EXPECT_EQ(lugares["nulo"], lugares["nulo-hilo"]);
    EXPECT_NE(lugares["abortar"], lugares["contenido-y-abortar"]);
}

// A fault whose stack the unwinder cannot walk faults again inside the handler, on the same
// thread: the short report written before the backtrace stays, and the second fault neither
// waits for the first (its own thread) nor leaves the temporary file.
TEST(Choque, UnFalloDentroDelManejadorDejaElInformeCorto) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"pila-rota", "SIGSEGV"},
        {"pila-rota-ilegal", "SIGILL"},
    };
    for (const auto& [modo, senal] : casos) {
        CarpetaTemporal tmp;
        const auto carpeta = tmp.ruta() / "app";
        const auto salida = ejecutar_hijo({std::string(modo), carpeta.string()}, "", tmp.ruta(),
                                          std::chrono::seconds(20));
        if (!salida.por_senal && salida.codigo == 5) GTEST_SKIP() << "sin esta arquitectura";
        ASSERT_FALSE(salida.colgado) << modo << "\n" << salida.error_estandar;
        EXPECT_TRUE(salida.por_senal) << modo << "\n" << salida.error_estandar;
        EXPECT_EQ(salida.codigo, SIGSEGV) << modo << "\n" << salida.error_estandar;
        const auto archivo = carpeta / kArchivoPendiente;
        ASSERT_TRUE(std::filesystem::exists(archivo)) << modo << "\n" << salida.error_estandar;
        const auto pendiente = leer_pendiente(leer_todo(archivo));
        ASSERT_TRUE(pendiente.has_value()) << pendiente.error();
        const auto& evento = pendiente->evento;
        EXPECT_EQ(evento["message"]["formatted"], fmt::format("panic: señal {}", senal));
        EXPECT_EQ(evento["extra"]["backtrace"], "") << modo;
        EXPECT_TRUE(evento["extra"]["lugar"].get<std::string>().starts_with(
            fmt::format("{} en fallos_hijo+0x", senal)))
            << evento["extra"]["lugar"];
        EXPECT_TRUE(prueba::es_id_de_evento(evento["event_id"]));
        std::size_t entradas = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(carpeta)) {
            ++entradas;
        }
        EXPECT_EQ(entradas, 1U) << modo;
    }
}

// A fault inside the allocator on a thread that only inherited one of our names: the handler
// must not allocate (the allocator's lock is held by the faulting thread) and the report is
// written all the same.
TEST(Choque, UnFalloDentroDelAsignadorEnUnHiloAjenoDejaSuInforme) {
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "app";
    const auto salida = ejecutar_hijo({"malloc-hilo-crudo", carpeta.string()}, "", tmp.ruta(),
                                      std::chrono::seconds(20));
    if (!salida.por_senal && salida.codigo == 5) GTEST_SKIP() << "sin ganchos del asignador";
    ASSERT_FALSE(salida.colgado) << salida.error_estandar;
    EXPECT_TRUE(salida.por_senal) << salida.error_estandar;
    EXPECT_EQ(salida.codigo, SIGSEGV) << salida.error_estandar;
    const auto archivo = carpeta / kArchivoPendiente;
    ASSERT_TRUE(std::filesystem::exists(archivo)) << salida.error_estandar;
    const auto pendiente = leer_pendiente(leer_todo(archivo));
    ASSERT_TRUE(pendiente.has_value()) << pendiente.error();
    EXPECT_EQ(pendiente->evento["message"]["formatted"], "panic: señal SIGSEGV");
    EXPECT_EQ(pendiente->evento["tags"]["hilo"], "tirk-bloqueo");
}

// Where the report cannot be renamed into place (a folder holds its name), the handler's
// temporary file does not stay behind.
TEST(Choque, SiElInformeNoPuedeOcuparSuSitioNoQuedaSuTemporal) {
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "app";
    std::filesystem::create_directories(carpeta / kArchivoPendiente / "ocupado");
    const auto salida = ejecutar_hijo({"nulo", carpeta.string()}, "", tmp.ruta());
    EXPECT_TRUE(salida.por_senal) << salida.error_estandar;
    std::vector<std::string> entradas;
    for (const auto& e : std::filesystem::directory_iterator(carpeta)) {
        entradas.push_back(e.path().filename().string());
    }
    EXPECT_EQ(entradas, std::vector<std::string>{std::string(kArchivoPendiente)});
}

// Twenty TLS reports in flight to an endpoint that never answers when the program ends, woken
// by a reset once the exit's handlers and the static destructors have run: stopped by the
// program's exit, or not, with the TLS library's clean-up at exit or without it (a library
// loaded earlier may set it up first), they must not crash the ending process and leave a
// false report for the next start. The stopped ways run twice: their harm is a race the
// machine's load decides.
TEST(Choque, InformesEnVueloAlSalirNoDejanUnFalloFalso) {
    struct FinEnVuelo {
        std::string_view modo;
        int veces;
    };
    for (const auto& [modo, veces] :
         {FinEnVuelo{"rastros-al-salir", 2}, FinEnVuelo{"rastros-al-salir-tls-ajeno", 2},
          FinEnVuelo{"rastros-al-salir-sin-cierre", 1},
          FinEnVuelo{"rastros-al-salir-sin-cierre-tls-ajeno", 1}}) {
        for (int vez = 0; vez < veces; ++vez) {
            CarpetaTemporal tmp;
            const auto carpeta = tmp.ruta() / "app";
            const auto salida =
                ejecutar_hijo({std::string(modo), carpeta.string()}, "", tmp.ruta());
            ASSERT_FALSE(salida.colgado) << modo << "\n" << salida.error_estandar;
            EXPECT_FALSE(salida.por_senal) << modo << "\n" << salida.error_estandar;
            EXPECT_EQ(salida.codigo, 0) << modo << "\n" << salida.error_estandar;
            EXPECT_FALSE(std::filesystem::exists(carpeta / kArchivoPendiente)) << modo;
            EXPECT_EQ(salida.error_estandar.find("AddressSanitizer"), std::string::npos)
                << modo << "\n"
                << salida.error_estandar;
        }
    }
}

// The program ends while the hook's report and the start-up review's are held unanswered: the
// exit's wait stops both and joins their threads, the review's too, which still logs after its
// send was stopped. None is left running while the process tears down what they use.
TEST(Choque, LaSalidaUneLosHilosDelGanchoYDeLaRevision) {
    ServidorPrueba servidor;
    servidor.retener();
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "app";
    const auto salida =
        ejecutar_hijo({"envios-al-salir", carpeta.string(), servidor.url()}, "", tmp.ruta());
    servidor.soltar();
    ASSERT_FALSE(salida.colgado) << salida.error_estandar;
    EXPECT_FALSE(salida.por_senal) << salida.error_estandar;
    EXPECT_EQ(salida.codigo, 0) << salida.error_estandar;
    EXPECT_NE(salida.error_estandar.find("sin hilos de envío"), std::string::npos)
        << salida.error_estandar;
    EXPECT_EQ(salida.error_estandar.find("AddressSanitizer"), std::string::npos)
        << salida.error_estandar;
}

TEST(Choque, TrasElCierreNoSeIntentaNingunEnvio) {
    CarpetaTemporal tmp;
    const auto salida =
        ejecutar_hijo({"envio-tras-cierre", (tmp.ruta() / "app").string()}, "", tmp.ruta());
    EXPECT_FALSE(salida.por_senal) << salida.error_estandar;
    EXPECT_EQ(salida.codigo, 0) << salida.error_estandar;
}

// However long the message, the report fits what the review at start accepts.
TEST(Choque, UnMensajeEnormeDejaUnInformeQueLaRevisionAcepta) {
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "app";
    const auto salida = ejecutar_hijo({"enorme", carpeta.string()}, "", tmp.ruta());
    EXPECT_TRUE(salida.por_senal);
    const auto archivo = carpeta / kArchivoPendiente;
    ASSERT_TRUE(std::filesystem::exists(archivo));
    EXPECT_LT(std::filesystem::file_size(archivo), kTopePendiente / 2);
    const auto pendiente = leer_pendiente(leer_todo(archivo));
    ASSERT_TRUE(pendiente.has_value()) << pendiente.error();
    EXPECT_TRUE(pendiente->evento["message"]["formatted"].get<std::string>().starts_with(
        "panic: \x01\x01"));
}

TEST(Choque, AntesDeQueSeFijeLaCarpetaSeUsanLosDatosItinerantes) {
    for (const auto& modo : {std::string("fatal"), std::string("nulo")}) {
        CarpetaTemporal tmp;
        const auto salida = ejecutar_hijo({modo, "-"}, tmp.ruta().string(), tmp.ruta());
        EXPECT_TRUE(salida.por_senal) << salida.error_estandar;
        const auto archivo =
            tmp.ruta() / std::string(variante::actual().identificador) / kArchivoPendiente;
        EXPECT_TRUE(std::filesystem::exists(archivo)) << modo << "\n" << salida.error_estandar;
        EXPECT_TRUE(leer_pendiente(leer_todo(archivo)).has_value());
    }
}

TEST(Choque, UnInformeEntregadoNoQuedaEnDisco) {
    ServidorPrueba servidor(200);
    CarpetaTemporal tmp;
    const auto carpeta = tmp.ruta() / "app";
    const auto salida = ejecutar_hijo({"fatal", carpeta.string(), servidor.url()}, "", tmp.ruta());
    EXPECT_TRUE(salida.por_senal);
    EXPECT_EQ(salida.codigo, SIGABRT);
    ASSERT_EQ(servidor.recibidos().size(), 1U);
    const auto evento = json::Valor::parse(servidor.recibidos()[0].cuerpo);
    EXPECT_EQ(evento["message"]["formatted"], "panic: ajustes bloqueados");
    EXPECT_FALSE(std::filesystem::exists(carpeta / kArchivoPendiente));
    // The abort that std::terminate raises after the hook adds no report of its own.
    EXPECT_EQ(salida.error_estandar.find("SIGABRT"), std::string::npos) << salida.error_estandar;
}

}  // namespace
}  // namespace tirk

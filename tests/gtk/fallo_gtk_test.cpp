// A fatal error raised in code that GLib's main loop called ends the process through the fatal
// path, with its report, instead of unwinding through the loop's C frames to the program's
// boundary.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"
#include "comun/json.hpp"
#include "escenario.hpp"
#include "fallos/fallos.hpp"
#include "temporal.hpp"
#include "tests/apoyo/desborde.hpp"
#include "tests/fallos/en_vuelo.hpp"

namespace tirk::gtk::prueba {
namespace {

// Runs the scenario as the program runs its main thread: behind a boundary that any unwinding
// that made it through the loop would reach, after which the process would go on.
void correr_hasta_el_fallo(const std::filesystem::path& temporal,
                           const std::function<void(Escenario&)>& preparar) {
    // The web data folder goes inside the case's own, which the parent removes.
    ::setenv("TMPDIR", temporal.c_str(), 1);
    instalar_terminacion();
    poner_gancho([](const InfoFallo& info) {
        std::fprintf(stderr, "gancho: %s\n", info.mensaje.value_or("(sin texto)").c_str());
        std::fflush(stderr);
    });
    Escenario e;
    preparar(e);
    if (!contener_fallo([&] { (void)e.ejecutar(30); })) {
        std::fputs("el fallo cruzó el bucle de GLib\n", stderr);
    }
}

void borrar_al_final(const std::filesystem::path& temporal) {
    // The ended case's web processes may still be writing there as they end.
    for (int i = 0; i < 50; ++i) {
        std::error_code error;
        std::filesystem::remove_all(temporal, error);
        if (!error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The death tests here run their child as a process of its own ("threadsafe"): a forked copy of
// this process would share the display connection and the web processes of the cases that ran
// before it, and would corrupt them for the cases after it. That child runs its case again from
// the top, passing over the death tests before its own, so what it writes goes where its parent
// made the folders: in a folder the parent names to it through the environment, one subfolder
// per death test. The parent alone removes them, once the case is over.
class CarpetaDeMuerte {
  public:
    explicit CarpetaDeMuerte(std::string_view prefijo) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* heredada = ::getenv(kVariable); heredada != nullptr) {
            ruta_ = heredada;
            return;
        }
        ruta_ = carpeta_temporal(prefijo);
        if (!ruta_.empty()) nombrada_.emplace(kVariable, ruta_.string());
    }
    ~CarpetaDeMuerte() {
        if (!nombrada_) return;
        nombrada_.reset();
        borrar_al_final(ruta_);
    }
    CarpetaDeMuerte(const CarpetaDeMuerte&) = delete;
    CarpetaDeMuerte& operator=(const CarpetaDeMuerte&) = delete;

    [[nodiscard]] bool vale() const { return !ruta_.empty(); }
    // The folder of the next death test of the case; the child finds the same one on its way.
    [[nodiscard]] std::filesystem::path siguiente() {
        const auto carpeta = ruta_ / std::to_string(turno_++);
        std::error_code error;
        std::filesystem::create_directory(carpeta, error);
        return carpeta;
    }

  private:
    static constexpr const char* kVariable = "TIRK_PRUEBA_CARPETA_DE_MUERTE";
    std::filesystem::path ruta_;
    std::optional<EntornoPrestado> nombrada_;
    int turno_ = 0;
};

TEST(GtkFalloFatal, AFatalErrorInACallbackOfTheLoopEndsThroughTheFatalPath) {
    CarpetaDeMuerte carpetas("tirk-fallo");
    ASSERT_TRUE(carpetas.vale());
    struct Caso {
        const char* nombre;
        const char* mensaje;
        std::function<void(Escenario&)> preparar;
    };
    const Caso casos[] = {
        // Set-up runs from an idle source once the loop starts.
        {"preparación", "preparación rota",
         [](Escenario& e) {
             e.al_preparar = [](armazon::App&, armazon::Ventana&) {
                 fallo_fatal("preparación rota");
             };
         }},
        // A page command runs from WebKit's script-message signal.
        {"orden de la página", "orden rota",
         [](Escenario& e) {
             e.locales["/index.html"] =
                 R"(<!doctype html><script>window.__ARMAZON__.invoke('paso', {});</script>)";
             e.al_invocar = [](armazon::Invocacion& inv) {
                 if (inv.comando() == "paso") fallo_fatal("orden rota");
                 return false;
             };
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const auto temporal = carpetas.siguiente();
        // The hook hears the error where it is raised, and again as it reaches the callback's
        // edge, which aborts.
        const std::string informe = std::string("gancho: ") + caso.mensaje +
                                    "\n(.*\n)?gancho: " + std::string(kPrefijoCruceNativo) + ": " +
                                    caso.mensaje;
        EXPECT_EXIT(correr_hasta_el_fallo(temporal, caso.preparar),
                    testing::KilledBySignal(SIGABRT), informe);
    }
}

// WebKit's script engine puts its own fault handlers in front of ours when it starts in this
// process (at the latest with the page's first message); unless they run on the thread's signal
// stack, the kernel cannot run any handler on an exhausted stack and the process dies
// unreported.
TEST(GtkFalloPila, TrasLaPrimeraVistaWebLasSenalesDeFalloCorrenEnLaPilaDeSenales) {
    const auto temporal = carpeta_temporal("tirk-pila");
    ASSERT_FALSE(temporal.empty());
    // Put back before the folder goes: later cases of this process make their folders there.
    const EntornoPrestado tmpdir("TMPDIR", temporal.string());
    ASSERT_TRUE(instalar_gancho_panic(std::nullopt));
    struct Visto {
        int senal;
        bool propia = false;  // a handler is installed
        bool en_pila = false;
    };
    std::vector<Visto> vistos{{SIGSEGV}, {SIGBUS}};
    Escenario e;
    e.locales["/index.html"] =
        R"(<!doctype html><script>window.__ARMAZON__.invoke('fin', {});</script>)";
    e.al_fin = [&](armazon::App& a, const armazon::Json&) {
        for (auto& v : vistos) {
            struct sigaction accion {};
            ::sigaction(v.senal, nullptr, &accion);
            v.propia = (accion.sa_flags & SA_SIGINFO) != 0 || accion.sa_handler != SIG_DFL;
            v.en_pila = (accion.sa_flags & SA_ONSTACK) != 0;
        }
        a.salir(0);
    };
    EXPECT_EQ(e.ejecutar(30), 0);
    for (const auto& v : vistos) {
        SCOPED_TRACE(v.senal);
        EXPECT_TRUE(v.propia);
        EXPECT_TRUE(v.en_pila);
    }
    borrar_al_final(temporal);
}

void desbordar_con_vista_web(const std::filesystem::path& temporal, bool en_hilo) {
    ::setenv("TMPDIR", temporal.c_str(), 1);
    (void)instalar_gancho_panic(std::nullopt);
    (void)fijar_carpeta_de_fallos(temporal / "app");
    Escenario e;
    // Once the page has spoken, the script engine runs in this process too.
    e.locales["/index.html"] =
        R"(<!doctype html><script>window.__ARMAZON__.invoke('fin', {});</script>)";
    e.al_fin = [en_hilo](armazon::App&, const armazon::Json&) {
        if (!en_hilo) {
            (void)tirk::prueba::hundirse(0);
            return;
        }
        auto hilo = lanzar_hilo("tirk-async-1", [] { (void)tirk::prueba::hundirse(0); });
        if (hilo) (void)hilo->unir();
    };
    (void)e.ejecutar(30);
    std::fputs("sin desborde\n", stderr);
    std::_Exit(0);
}

TEST(GtkFalloPila, UnDesbordeDePilaConUnaVistaWebDejaSuInforme) {
    CarpetaDeMuerte carpetas("tirk-desborde");
    ASSERT_TRUE(carpetas.vale());
    struct Caso {
        const char* nombre;
        bool en_hilo;
        const char* hilo;
    };
    for (const Caso& caso :
         {Caso{"hilo principal", false, "main"}, Caso{"hilo de trabajo", true, "tirk-async-1"}}) {
        SCOPED_TRACE(caso.nombre);
        const auto temporal = carpetas.siguiente();
        // The sanitizer's own handler, chained after ours, may end the process its own way.
        EXPECT_EXIT(
            desbordar_con_vista_web(temporal, caso.en_hilo),
            [](int estado) { return !WIFEXITED(estado) || WEXITSTATUS(estado) != 0; }, "");
        const auto archivo = temporal / "app" / std::string(kArchivoPendiente);
        ASSERT_TRUE(std::filesystem::exists(archivo));
        std::ifstream entrada(archivo);
        std::stringstream texto;
        texto << entrada.rdbuf();
        const auto pendiente = leer_pendiente(texto.str());
        ASSERT_TRUE(pendiente.has_value()) << pendiente.error();
        EXPECT_EQ(pendiente->evento["message"]["formatted"], "panic: señal SIGSEGV");
        EXPECT_EQ(pendiente->evento["tags"]["hilo"], caso.hilo);
    }
}

// The same reports in flight at exit with a web view up, whose libraries bring their own exit-time
// clean-ups: stopped as the program's exit stops them, the ending stays clean and leaves no false
// report for the next start.
void salir_con_informes_en_vuelo(const std::filesystem::path& temporal) {
    ::setenv("TMPDIR", temporal.c_str(), 1);
    (void)fijar_carpeta_de_fallos(temporal / "app");
    (void)instalar_gancho_panic(std::nullopt);
    int codigo = 9;
    {
        Escenario e;
        e.locales["/index.html"] =
            R"(<!doctype html><script>window.__ARMAZON__.invoke('fin', {});</script>)";
        e.al_fin = [&](armazon::App& a, const armazon::Json&) {
            codigo = ::tirk::prueba::en_vuelo::poner_en_vuelo(/*cerrar=*/true);
            a.salir(0);
        };
        (void)e.ejecutar(30);
    }
    // The exit's handlers run, as at the end of the program.
    std::exit(codigo);
}

TEST(GtkFalloSalida, InformesEnVueloAlSalirConUnaVistaWebNoDejanUnFalloFalso) {
    CarpetaDeMuerte carpetas("tirk-en-vuelo");
    ASSERT_TRUE(carpetas.vale());
    for (int vez = 0; vez < 3; ++vez) {
        const auto temporal = carpetas.siguiente();
        // A sanitizer's finding ends the process with another code.
        EXPECT_EXIT(salir_con_informes_en_vuelo(temporal), testing::ExitedWithCode(0), "");
        EXPECT_FALSE(std::filesystem::exists(temporal / "app" / std::string(kArchivoPendiente)))
            << [&] {
                   std::ifstream f(temporal / "app" / std::string(kArchivoPendiente));
                   std::stringstream t;
                   t << f.rdbuf();
                   return t.str();
               }();
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

// A fatal error raised in code that GLib's main loop called ends the process through the fatal
// path, with its report, instead of unwinding through the loop's C frames to the program's
// boundary.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "comun/fallo.hpp"
#include "escenario.hpp"
#include "temporal.hpp"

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

TEST(GtkFalloFatal, AFatalErrorInACallbackOfTheLoopEndsThroughTheFatalPath) {
    // Forked as it stands: nothing of GTK has started in this process, and the child writes into
    // the folder made here.
    GTEST_FLAG_SET(death_test_style, "fast");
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
        const auto temporal = carpeta_temporal("tirk-fallo");
        ASSERT_FALSE(temporal.empty());
        // The hook hears the error where it is raised, and again as it reaches the callback's
        // edge, which aborts.
        const std::string informe = std::string("gancho: ") + caso.mensaje +
                                    "\n(.*\n)?gancho: " + std::string(kPrefijoCruceNativo) + ": " +
                                    caso.mensaje;
        EXPECT_EXIT(correr_hasta_el_fallo(temporal, caso.preparar),
                    testing::KilledBySignal(SIGABRT), informe);
        // The aborted case's web processes may still be writing there as they end.
        for (int i = 0; i < 50; ++i) {
            std::error_code error;
            std::filesystem::remove_all(temporal, error);
            if (!error) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

// Where the page bridge's extension can live, and what the window does when its pages never
// greet.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "escenario.hpp"
#include "plataforma/gtk/ventana_gtk.hpp"
#include "temporal.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Json;
using armazon::Ventana;
namespace fs = std::filesystem;

std::vector<fs::path> carpetas_del_puente(const fs::path& base) {
    std::vector<fs::path> r;
    std::error_code error;
    for (const auto& e : fs::directory_iterator(base, error)) {
        if (e.path().filename().string().starts_with("tirk-puente-")) r.push_back(e.path());
    }
    return r;
}

// The module is put in place and then goes away before any web process loads it (a session that
// cleans its runtime folder): the page never greets. Each report makes the program load the page
// again; after a few in a row, the window stops reporting, so the reloads end.
TEST(GtkSinPuente, APageThatNeverGreetsIsReportedAFewTimesThenLeftAlone) {
    const fs::path ejecucion = carpeta_temporal("tirk-ejecucion");
    ASSERT_FALSE(ejecucion.empty());
    const EntornoPrestado prestado("XDG_RUNTIME_DIR", ejecucion.string());
    Escenario e;
    e.espera_saludo = std::chrono::milliseconds(200);
    e.locales["/index.html"] = "<!doctype html><p>sin puente</p>";
    int fallos = 0;
    e.al_preparar = [&](App& a, Ventana& v) {
        const auto puestas = carpetas_del_puente(ejecucion);
        EXPECT_EQ(puestas.size(), 1u);
        for (const auto& c : puestas) fs::remove_all(c);
        ASSERT_TRUE(v.escuchar_fallo_proceso([&, a](const armazon::FalloProceso& f) mutable {
            EXPECT_EQ(f.tipo, armazon::ProcesoWeb::RenderizadorSinRespuesta);
            ++fallos;
            ASSERT_TRUE(a.ventana("prueba")->recargar());
            if (fallos < kIntentosSinSaludo) return;
            // Time for two more waits to run out, had they been started.
            g_timeout_add(
                1000,
                [](gpointer app) {
                    static_cast<App*>(app)->salir(0);
                    return G_SOURCE_REMOVE;
                },
                &*e.app);
        }));
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(fallos, kIntentosSinSaludo);
    EXPECT_TRUE(e.llamadas.empty());
    fs::remove_all(ejecucion);
}

// Where no folder can hold the module, the reason reaches the log the program sets up as it
// starts, which is after the back end has looked for a folder.
TEST(GtkSinPuente, WhyNoFolderHoldsTheBridgeIsLoggedOnceTheProgramHasItsLog) {
    const fs::path raiz = carpeta_temporal("tirk-sin-carpeta");
    ASSERT_FALSE(raiz.empty());
    // Neither folder can be made: a file stands where their parent would be.
    const fs::path archivo = raiz / "archivo";
    std::ofstream(archivo) << "x";
    const EntornoPrestado prestado_ejecucion("XDG_RUNTIME_DIR", (archivo / "ejecucion").string());
    const EntornoPrestado prestado_cache("XDG_CACHE_HOME", (archivo / "cache").string());
    struct Restablecer {
        ~Restablecer() { log::restablecer_para_prueba(); }
    } restablecer;
    std::shared_ptr<log::RegistradorMemoria> registros;
    Escenario e;
    e.fin_por_titulo = true;
    e.locales["/index.html"] = "<!doctype html><script>document.title = 'fin {}';</script>";
    e.al_preparar = [&](App&, Ventana&) { registros = log::capturar_para_prueba(); };
    ASSERT_EQ(e.ejecutar(), 0);
    // The user was told as well.
    GList* ventanas = gtk_window_list_toplevels();
    for (GList* l = ventanas; l != nullptr; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data)) gtk_widget_destroy(GTK_WIDGET(l->data));
    }
    g_list_free(ventanas);
    ASSERT_TRUE(registros);
    std::vector<std::string> puente;
    for (const auto& r : registros->registros()) {
        if (r.mensaje.starts_with("puente: ")) puente.push_back(r.mensaje);
    }
    ASSERT_EQ(puente.size(), 1u);
    EXPECT_TRUE(puente[0].starts_with("puente: no se pudo poner la extensión: ")) << puente[0];
    EXPECT_NE(puente[0].find("la caché: "), std::string::npos) << puente[0];
    fs::remove_all(raiz);
}

// Hardened systems mount /tmp, and sessions without XDG_RUNTIME_DIR keep their runtime folder
// there, without execution: a module there cannot be mapped. The case runs in a mount namespace
// of its own, where the runtime folder it names is such a mount; web processes started from it
// see the same.
TEST(GtkSinPuente, WhereTheRuntimeFolderAllowsNoCodeTheBridgeComesFromTheCache) {
    // Threads keep the namespace they started in: the process must still have only this one.
    std::error_code error;
    const auto hilos =
        std::distance(fs::directory_iterator("/proc/self/task", error), fs::directory_iterator());
    if (hilos != 1 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no mount namespace of its own here";
    }
    const fs::path raiz = carpeta_temporal("tirk-noexec");
    ASSERT_FALSE(raiz.empty());
    const fs::path ejecucion = raiz / "ejecucion";
    const fs::path cache = raiz / "cache";
    fs::create_directory(ejecucion);
    ASSERT_EQ(::mount("tmpfs", ejecucion.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID, "mode=0700"), 0);
    const EntornoPrestado prestado_ejecucion("XDG_RUNTIME_DIR", ejecucion.string());
    const EntornoPrestado prestado_cache("XDG_CACHE_HOME", cache.string());
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('fin', {puente: true});
</script>)";
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(e.fines, (std::vector<Json>{{{"puente", true}}}));
    EXPECT_EQ(carpetas_del_puente(cache).size(), 1u);
    EXPECT_TRUE(carpetas_del_puente(ejecucion).empty());
    ::umount(ejecucion.c_str());
    fs::remove_all(raiz);
}

}  // namespace
}  // namespace tirk::gtk::prueba

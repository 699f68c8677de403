// What the program does in a page for itself, the heartbeat's look at its web process and its own
// scripts, is no gesture of the user's: a page nobody touched stays untouched for every feature
// the engine keeps for a used page (popups, sound, the clipboard, the question on leaving).

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "escenario.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Json;
using armazon::Ventana;

// Each page tells whether it counts as used, after more than two heartbeats (one every 5 s) of
// a web process of its own: the first one's, then a process that replaced a hung one, loaded
// from another site. The first page also hears a script of the program's, and then hangs; the
// heartbeat must still tell, as a load asked of the window ends the hung process rather than
// wait on it for ever. A process that answers is never ended so.
TEST(GtkSinGesto, ThePagesOwnLooksAndScriptsLeaveAnUntouchedPageUntouched) {
    struct Restablecer {
        ~Restablecer() { log::restablecer_para_prueba(); }
    } restablecer;
    std::shared_ptr<log::RegistradorMemoria> registros;
    Escenario e;
    const char* kInforme = R"(<!doctype html><script>
  setTimeout(() => window.__ARMAZON__.invoke('fin', {
    paso: 'PASO', usada: navigator.userActivation.hasBeenActive}), 11500);
</script>)";
    auto informe = [&](const std::string& paso) {
        std::string html = kInforme;
        html.replace(html.find("PASO"), 4, paso);
        return html;
    };
    e.locales["/index.html"] = informe("primera");
    e.remoto.pagina("/otra.html", informe("otra"));
    e.remoto.pagina("/ultima.html", R"(<!doctype html><script>
  window.__ARMAZON__.invoke('fin', {paso: 'ultima'});
</script>)");
    std::vector<armazon::FalloProceso> fallos;
    e.al_preparar = [&](App&, Ventana& v) {
        registros = log::capturar_para_prueba();
        ASSERT_TRUE(
            v.escuchar_fallo_proceso([&](const armazon::FalloProceso& f) { fallos.push_back(f); }));
    };
    e.al_fin = [&](App& a, const Json& r) {
        auto v = a.ventana("prueba");
        ASSERT_TRUE(v);
        const std::string paso = r.value("paso", "");
        if (paso == "primera") {
            // Run in the page's own world, where its globals are; then the page never comes back.
            EXPECT_TRUE(v->evaluar(
                "window.__ARMAZON__.invoke('fin', {paso: 'guion', usada: "
                "navigator.userActivation.hasBeenActive}).then(() => { for (;;) {} });"));
        } else if (paso == "guion") {
            // Past two heartbeats of silence.
            tras(11'000, [a, otra = e.remoto.direccion("/otra.html")] {
                auto w = a.ventana("prueba");
                ASSERT_TRUE(w);
                EXPECT_TRUE(w->navegar(otra));
            });
        } else if (paso == "otra") {
            EXPECT_TRUE(v->navegar(e.remoto.direccion("/ultima.html")));
        } else {
            a.salir(0);
        }
    };
    ASSERT_EQ(e.ejecutar(90), 0);
    EXPECT_EQ(e.fines, (std::vector<Json>{{{"paso", "primera"}, {"usada", false}},
                                          {{"paso", "guion"}, {"usada", false}},
                                          {{"paso", "otra"}, {"usada", false}},
                                          {{"paso", "ultima"}}}));
    EXPECT_TRUE(fallos.empty());
    ASSERT_TRUE(registros);
    int relevos = 0;
    for (const auto& r : registros->registros()) {
        if (r.mensaje.find("proceso web colgado relevado") != std::string::npos) ++relevos;
    }
    EXPECT_EQ(relevos, 1);
}

}  // namespace
}  // namespace tirk::gtk::prueba

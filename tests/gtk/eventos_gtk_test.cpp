// Events to real pages: only a page that listens is handed one. A sender aimed at one window
// learns when its page has no listener, and a toast's action sent that way stays pending; a
// broadcast passes over such a page without a word.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avisos/acciones_app.hpp"
#include "comun/log.hpp"
#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::Invocacion;
using armazon::Json;

// The main window's page says it is ready for actions before it listens for them (a toast's
// action arrives in between), then listens, asks for the queue again, and has the native side
// send an event to every window and to the other window alone.
constexpr const char* kPrincipal = R"(<!doctype html><meta charset="utf-8"><script>
  (async () => {
    const A = window.__ARMAZON__;
    const r = {oidas: [], difundidas: []};
    r.antes = await A.invoke('listo', {});
    r.paso = await A.invoke('paso', {});
    await A.listen('tirk:aviso-accion', (ev) => r.oidas.push(ev.payload.id));
    await A.listen('tirk:difusion', (ev) => r.difundidas.push(ev.payload));
    r.pendientes = (await A.invoke('listo', {})).map((a) => a.id);
    r.envios = await A.invoke('escuchando', {});
    await A.invoke('fin', r);
  })();
</script>)";

// The warnings of the shell's events and of the action handler.
std::vector<std::string> avisos_de(const log::RegistradorMemoria& registros) {
    std::vector<std::string> r;
    for (const auto& g : registros.registros()) {
        if (g.nivel == log::Nivel::warn &&
            (g.objetivo == "tirk_shell::app" || g.objetivo == "tirk_lib::acciones_app")) {
            r.push_back(g.mensaje);
        }
    }
    return r;
}

TEST(GtkEventos, APageWithoutTheListenerIsNoDeliveryAndAnActionWaitsForIt) {
    auto registros = log::capturar_para_prueba();
    Escenario e;
    // The scenario's own window "prueba" shows a page that never listens.
    e.locales["/index.html"] = "<!doctype html><p>sin oyentes</p>";
    e.locales["/principal.html"] = kPrincipal;
    e.al_preparar = [](App& a, armazon::Ventana&) {
        ASSERT_TRUE(a.gestionar<ColaAcciones>(std::nullopt, Cola{}, TextosAcciones{}, 0));
        ASSERT_TRUE(a.agregar_capacidad(armazon::Capacidad::crear("principal")
                                            .con_ventana("principal")
                                            .con_permiso("allow-prueba")
                                            .con_permiso("core:event:allow-listen")));
        auto v = armazon::ConstructorVentana(a, "principal", armazon::PaginaLocal{"principal.html"})
                     .titulo("Tirk principal")
                     .tamano_interior(640, 480)
                     .construir();
        ASSERT_TRUE(v) << v.error();
    };
    std::vector<std::thread> hilos;
    e.al_invocar = [&hilos](Invocacion& inv) {
        App a = inv.app();
        if (inv.comando() == "listo") {
            inv.respondedor().resolver_ordenado(tirk_aviso_acciones_listas(a));
        } else if (inv.comando() == "paso") {
            // A click on a toast's button reaches the handler on a thread of its own; the
            // answer is posted after the delivery the handler posted, so it sees its outcome.
            hilos.emplace_back([a, inv]() mutable {
                manejar_accion_aviso(a, VentanaAvisos{},
                                     BotonPulsado{"11111111-2222-4333-8444-555555555555",
                                                  tirk::Contexto{"acme", "canal", "mensaje",
                                                                 std::nullopt, "group", true, true},
                                                  TipoAccion::leido},
                                     std::nullopt);
                EXPECT_TRUE(a.en_hilo_principal([a, inv]() mutable {
                    auto cola = estado_cola_acciones(a)->cola.bloquear_aun_envenenado();
                    ASSERT_EQ(cola->entradas.size(), 1u);
                    inv.respondedor().resolver(Json{{"id", cola->entradas[0].accion.id},
                                                    {"entregada", cola->entradas[0].entregada}});
                }));
            });
        } else if (inv.comando() == "escuchando") {
            const auto texto = [](armazon::Hecho r) { return r ? std::string("ok") : r.error(); };
            inv.respondedor().resolver(
                Json{{"todas", texto(a.emitir("tirk:difusion", Json{{"n", 1}}))},
                     {"prueba", texto(a.emitir_a("prueba", "tirk:difusion", Json{{"n", 2}}))}});
        } else {
            return false;
        }
        return true;
    };
    const int codigo = e.ejecutar();
    for (auto& h : hilos) h.join();
    const auto avisos = avisos_de(*registros);
    log::restablecer_para_prueba();
    ASSERT_EQ(codigo, 0);
    ASSERT_EQ(e.fines.size(), 1u);
    const Json& r = e.fines[0];
    EXPECT_EQ(r.at("antes"), Json::array());
    EXPECT_EQ(r.at("paso").at("entregada"), false);
    EXPECT_EQ(r.at("pendientes"), Json::array({r.at("paso").at("id")}));
    EXPECT_EQ(r.at("oidas"), Json::array());
    EXPECT_EQ(r.at("difundidas"), Json::array({Json{{"n", 1}}}));
    EXPECT_EQ(r.at("envios"),
              (Json{{"todas", "ok"},
                    {"prueba", "no listener for event `tirk:difusion` in window `prueba`"}}));
    // The action's failed delivery is told; the broadcast's passing over "prueba" is not.
    EXPECT_EQ(avisos, std::vector<std::string>{
                          "acción del aviso: no se pudo entregar a la web: no listener for event "
                          "`tirk:aviso-accion` in window `principal`"});
}

// A page's listeners go with its document: after a reload, and on the next page, the window has
// none until the new document listens.
TEST(GtkEventos, ListenersGoWithTheirDocument) {
    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  (async () => {
    const A = window.__ARMAZON__;
    if (performance.getEntriesByType('navigation')[0].type === 'reload') {
      await A.invoke('paso', {});
      location.href = 'segunda.html';
      return;
    }
    await A.listen('tirk:x', () => {});
    await A.invoke('paso', {});
    location.reload();
  })();
</script>)";
    e.locales["/segunda.html"] = R"(<!doctype html><script>
  (async () => {
    await window.__ARMAZON__.invoke('paso', {});
    await window.__ARMAZON__.invoke('fin', {});
  })();
</script>)";
    std::vector<std::string> envios;
    e.al_invocar = [&envios](Invocacion& inv) {
        if (inv.comando() != "paso") return false;
        auto r = inv.app().emitir_a("prueba", "tirk:x", Json::object());
        envios.push_back(r ? "ok" : r.error());
        inv.respondedor().resolver(nullptr);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    const std::string ninguno = "no listener for event `tirk:x` in window `prueba`";
    EXPECT_EQ(envios, (std::vector<std::string>{"ok", ninguno, ninguno}));
}

}  // namespace
}  // namespace tirk::gtk::prueba

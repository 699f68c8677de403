// Dispatch of a trivial synchronous command on the headless back end: the name looked up, its
// argument read, the window guard, the answer. Once straight into the dispatcher, once through
// the shell's whole invoke path (grant check included).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "comandos/comandos.hpp"
#include "comandos/guardia_ventana.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"

namespace {

using namespace tirk;
using armazon::Json;

constexpr const char* kPanel = "armazon://localhost/index.html";

armazon::TablaAcceso tabla() {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    auto cap = armazon::Capacidad::crear("tirk-acceso").con_ventana("acceso-rapido");
    for (const auto& c : kTablaComandos) {
        std::string id = "allow-" + std::string(c.nombre);
        m.permisos.emplace(id, armazon::Permiso{id, "", {std::string(c.nombre)}, {}});
        cap.con_permiso(id);
    }
    t.manifiestos.emplace(m.clave, std::move(m));
    (void)armazon::resolver_capacidad(t.manifiestos, cap, t.concesiones, t.negaciones);
    return t;
}

// The panel opening a row: one text argument, the panel guard, null.
void abrir(armazon::Invocacion inv) {
    auto& r = inv.respondedor();
    auto id = inv.texto("id");
    if (!id) {
        r.rechazar(id.error());
        return;
    }
    if (auto no = comprobar_ventana_del_comando(inv.comando(), inv.etiqueta_ventana())) {
        r.rechazar(std::string(*no));
        return;
    }
    r.resolver(nullptr);
}

struct Banco {
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<armazon::App> app;
    armazon::IdVentana panel = 0;

    Banco() {
        auto r = armazon::Constructor()
                     .manejador_invocacion(despachar_comando_entrada)
                     .construir(armazon::Contexto{{"chat.tirk.bench", "Tirk", "0.42.0"},
                                                  {"tirk", "0.42.0"},
                                                  tabla(),
                                                  nullptr},
                                motor);
        app = *r;
        motor->arrancar();
        (void)registrar_comando(*app, "tirk_acceso_abrir", abrir);
        panel =
            armazon::ConstructorVentana(*app, "acceso-rapido", armazon::PaginaLocal{"index.html"})
                .construir()
                ->id();
    }
};

void BM_DespacharComando(benchmark::State& state) {
    Banco banco;
    const Json argumentos{{"id", "acme:0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"}};
    std::size_t respuestas = 0;
    for (auto _ : state) {
        armazon::Invocacion inv(
            "tirk_acceso_abrir", argumentos, "acceso-rapido", "acceso-rapido", kPanel,
            armazon::Respondedor([&respuestas](armazon::Respuesta) { ++respuestas; }));
        inv.enlazar(banco.app->nucleo(), banco.panel);
        benchmark::DoNotOptimize(despachar_comando(std::move(inv)));
    }
    if (respuestas != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_DespacharComando);

void BM_DespacharPorElShell(benchmark::State& state) {
    Banco banco;
    armazon::Receptor& receptor = *banco.app->nucleo();
    const Json argumentos{{"id", "acme:0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"}};
    std::size_t respuestas = 0;
    for (auto _ : state) {
        armazon::LlamadaPagina l;
        l.ventana = banco.panel;
        l.comando = "tirk_acceso_abrir";
        l.carga = argumentos;
        l.direccion = kPanel;
        l.sumidero = [&respuestas](armazon::Respuesta) { ++respuestas; };
        receptor.al_invocar(std::move(l));
    }
    if (respuestas != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_DespacharPorElShell);

}  // namespace

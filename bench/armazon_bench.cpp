// The headless invoke path: the access check of a page call, dispatch to a trivial handler and
// its answer, with a grant table the size of the program's.

#include <benchmark/benchmark.h>

#include <string>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/motor.hpp"
#include "plataforma/armazon/nucleo.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"

namespace {

using namespace tirk;

constexpr const char* kWeb = "https://app.tirk.chat/c/general/1234";

// 80 commands in one manifest, granted as the program grants them: four capabilities, one of
// them to three windows, each on local pages and on the service's origin.
armazon::TablaAcceso tabla() {
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto m;
    m.clave = std::string(armazon::kManifiestoApp);
    for (int i = 0; i < 80; ++i) {
        std::string comando = "tirk_comando_" + std::to_string(i);
        std::string id = "allow-" + comando;
        m.permisos.emplace(id, armazon::Permiso{id, "", {comando}, {}});
    }
    t.manifiestos.emplace(m.clave, std::move(m));
    auto remota = armazon::Capacidad::crear("tirk-remota")
                      .con_remoto("https://app.tirk.chat/*")
                      .con_ventana("principal")
                      .con_ventana("secundaria")
                      .con_ventana("sala-pantalla");
    for (int i = 0; i < 61; ++i) remota.con_permiso("allow-tirk_comando_" + std::to_string(i));
    auto acceso = armazon::Capacidad::crear("tirk-acceso")
                      .con_remoto("https://app.tirk.chat/*")
                      .con_ventana("acceso-rapido");
    for (int i = 50; i < 70; ++i) acceso.con_permiso("allow-tirk_comando_" + std::to_string(i));
    auto visor = armazon::Capacidad::crear("tirk-visor")
                     .con_remoto("https://app.tirk.chat/*")
                     .con_ventana("visor");
    for (int i = 70; i < 75; ++i) visor.con_permiso("allow-tirk_comando_" + std::to_string(i));
    for (const auto& c : {remota, acceso, visor}) {
        (void)armazon::resolver_capacidad(t.manifiestos, c, t.concesiones, t.negaciones);
    }
    return t;
}

struct Banco {
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<armazon::App> app;
    armazon::IdVentana principal = 0;

    Banco() {
        auto r =
            armazon::Constructor()
                .manejador_invocacion([](armazon::Invocacion inv) {
                    if (inv.comando() != "tirk_comando_60") return false;
                    inv.respondedor().resolver(nullptr);
                    return true;
                })
                .construir(
                    armazon::Contexto{
                        {"chat.tirk.bench", "Tirk", "1.0.0"}, {"tirk", "1.0.0"}, tabla(), nullptr},
                    motor);
        app = *r;
        motor->arrancar();
        principal = armazon::ConstructorVentana(*app, "principal", armazon::DireccionExterna{kWeb})
                        .construir()
                        ->id();
    }
};

void BM_InvocacionPermitida(benchmark::State& state) {
    Banco banco;
    armazon::Receptor& receptor = *banco.app->nucleo();
    const armazon::Json argumentos{{"activa", true}};
    std::size_t respuestas = 0;
    for (auto _ : state) {
        armazon::LlamadaPagina l;
        l.ventana = banco.principal;
        l.comando = "tirk_comando_60";
        l.carga = argumentos;
        l.direccion = kWeb;
        l.sumidero = [&respuestas](armazon::Respuesta) { ++respuestas; };
        receptor.al_invocar(std::move(l));
    }
    if (respuestas != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_InvocacionPermitida);

void BM_InvocacionRechazada(benchmark::State& state) {
    Banco banco;
    armazon::Receptor& receptor = *banco.app->nucleo();
    const armazon::Json argumentos{{"activa", true}};
    std::size_t respuestas = 0;
    for (auto _ : state) {
        armazon::LlamadaPagina l;
        l.ventana = banco.principal;
        l.comando = "tirk_comando_60";
        l.carga = argumentos;
        l.direccion = "https://otra.tirk.chat/c/general";
        l.sumidero = [&respuestas](armazon::Respuesta) { ++respuestas; };
        receptor.al_invocar(std::move(l));
    }
    if (respuestas != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_InvocacionRechazada);

// Every call from another address than the one before: the address is parsed every time.
void BM_InvocacionDireccionCambiante(benchmark::State& state) {
    Banco banco;
    armazon::Receptor& receptor = *banco.app->nucleo();
    const armazon::Json argumentos{{"activa", true}};
    const std::string direcciones[] = {kWeb, std::string(kWeb) + "?otra"};
    std::size_t respuestas = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        armazon::LlamadaPagina l;
        l.ventana = banco.principal;
        l.comando = "tirk_comando_60";
        l.carga = argumentos;
        l.direccion = direcciones[i++ % 2];
        l.sumidero = [&respuestas](armazon::Respuesta) { ++respuestas; };
        receptor.al_invocar(std::move(l));
    }
    if (respuestas != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a call went unanswered");
    }
}
BENCHMARK(BM_InvocacionDireccionCambiante);

void BM_ComprobarAcceso(benchmark::State& state) {
    armazon::ControlAcceso control(tabla());
    const armazon::Llamada l{"tirk_comando_60", "principal", "principal", kWeb};
    for (auto _ : state) benchmark::DoNotOptimize(control.permitido(l));
}
BENCHMARK(BM_ComprobarAcceso);

}  // namespace

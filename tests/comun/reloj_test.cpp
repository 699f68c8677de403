#include "comun/reloj.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "comun/hilos.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::int64_t ms_desde(Instante inicio, Instante ahora) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ahora - inicio).count();
}

TEST(Reloj, ElDelSistemaDaMilisegundosYSegundosUnix) {
    RelojSistema sistema;
    const auto antes = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto ms = sistema.unix_ms();
    const auto s = sistema.unix_s();
    EXPECT_GE(ms, static_cast<std::uint64_t>(antes));
    EXPECT_LT(ms - static_cast<std::uint64_t>(antes), 60'000U);
    EXPECT_TRUE(s == ms / 1000 || s == ms / 1000 + 1);
    const Instante primero = sistema.monotono();
    EXPECT_LE(primero, sistema.monotono());
}

TEST(Reloj, ElDelProcesoSeCambiaYLasReferenciasViejasSiguenVivas) {
    Reloj& antes = reloj();
    auto manual = std::make_shared<RelojManual>(5'000);
    fijar_reloj(manual);
    EXPECT_EQ(reloj().unix_ms(), 5'000U);
    Reloj& tomado = reloj();
    fijar_reloj(std::make_shared<RelojManual>(9'000));
    EXPECT_EQ(reloj().unix_ms(), 9'000U);
    manual.reset();
    EXPECT_EQ(tomado.unix_ms(), 5'000U);
    fijar_reloj(nullptr);
    EXPECT_EQ(&reloj(), &antes);
}

TEST(RelojManual, AvanzarMueveAmbosRelojesYFijarSoloElDePared) {
    RelojManual r(1'700'000'000'999);
    const Instante inicio = r.monotono();
    EXPECT_EQ(r.unix_s(), 1'700'000'000U);
    r.avanzar(1ms);
    EXPECT_EQ(r.unix_ms(), 1'700'000'001'000U);
    EXPECT_EQ(r.unix_s(), 1'700'000'001U);
    r.fijar_unix_ms(0);
    EXPECT_EQ(r.unix_ms(), 0U);
    EXPECT_EQ(ms_desde(inicio, r.monotono()), 1);
    r.avanzar(-5ms);  // time never runs backwards
    EXPECT_EQ(ms_desde(inicio, r.monotono()), 1);
}

TEST(RelojManual, LosAvisosSaltanEnOrdenConElRelojEnSuHora) {
    RelojManual r;
    const Instante inicio = r.monotono();
    std::vector<std::string> vistos;
    auto anotar = [&](std::string que) {
        return [&, que] {
            vistos.push_back(que + "@" + std::to_string(ms_desde(inicio, r.monotono())));
        };
    };
    r.al_llegar(inicio + 300ms, anotar("c"));
    r.al_llegar(inicio + 100ms, anotar("a"));
    auto cancelado = r.al_llegar(inicio + 200ms, anotar("cancelado"));
    r.al_llegar(inicio + 5000ms, anotar("lejos"));
    // A periodic action that re-arms itself fires every period within one advance.
    std::function<void()> periodico = [&] {
        vistos.push_back("p@" + std::to_string(ms_desde(inicio, r.monotono())));
        r.al_llegar(r.monotono() + 150ms, periodico);
    };
    r.al_llegar(inicio + 150ms, periodico);
    r.cancelar(cancelado);

    r.avanzar(400ms);
    EXPECT_THAT(vistos, ElementsAre("a@100", "p@150", "c@300", "p@300"));
    EXPECT_EQ(ms_desde(inicio, r.monotono()), 400);

    vistos.clear();
    r.al_llegar(inicio, anotar("vencido"));  // already due: runs at once
    EXPECT_THAT(vistos, ElementsAre("vencido@400"));
}

TEST(RelojManual, UnDurmienteDespiertaJustoEnSuPlazo) {
    RelojManual r;
    const Instante inicio = r.monotono();
    std::vector<std::int64_t> despertares;
    auto hilo = lanzar_hilo("tirk-durmiente", [&] {
        for (int i = 0; i < 3; ++i) {
            r.dormir(2000ms);
            despertares.push_back(ms_desde(inicio, r.monotono()));
        }
    });
    ASSERT_TRUE(hilo.has_value());
    r.esperar_durmientes(1);
    r.avanzar(1999ms);
    r.avanzar(1ms);
    r.esperar_durmientes(1);  // woke once, asleep again
    r.avanzar(2500ms);
    r.esperar_durmientes(1);
    r.avanzar(1999ms);
    EXPECT_EQ(r.durmientes(), 1U);
    r.avanzar(1ms);
    ASSERT_TRUE(hilo->unir().has_value());
    EXPECT_EQ(r.durmientes(), 0U);
    // Each wake reads the clock at the first advance that reached the deadline.
    EXPECT_THAT(despertares, ElementsAre(2000, 4500, 6500));
}

TEST(RelojManual, DormirQueAvanzaMueveElRelojYDisparaLoVencido) {
    RelojManual r(0, RelojManual::AlDormir::avanza);
    const Instante inicio = r.monotono();
    int disparos = 0;
    r.al_llegar(inicio + 3s, [&] { ++disparos; });
    r.dormir(2s);
    EXPECT_EQ(disparos, 0);
    r.dormir(2s);
    EXPECT_EQ(disparos, 1);
    EXPECT_EQ(ms_desde(inicio, r.monotono()), 4000);
    EXPECT_EQ(r.unix_s(), 4U);
}

}  // namespace
}  // namespace tirk

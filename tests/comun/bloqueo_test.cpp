#include "comun/bloqueo.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"

namespace tirk {
namespace {

struct Ajustes {
    int intensidad = 70;
    std::string atajo = "Control+Alt+Z";
};

// Silences the default hook: these tests raise fatal errors on purpose.
class BloqueoPrueba : public ::testing::Test {
  protected:
    void SetUp() override {
        poner_gancho([](const InfoFallo&) {});
    }
    void TearDown() override { poner_gancho(nullptr); }
};

// Takes a guard inside the destructor of an object destroyed by an unrelated unwinding.
struct TomaEnDestructor {
    Bloqueo<Ajustes>* bloqueo;
    ~TomaEnDestructor() {
        auto g = bloqueo->bloquear();
        if (g) (*g)->intensidad = 5;
    }
};

TEST_F(BloqueoPrueba, SoloUnErrorQueDesenrollaMientrasSeSostieneLoEnvenena) {
    struct Caso {
        const char* nombre;
        std::function<void(Bloqueo<Ajustes>&)> cuerpo;
        bool envenena;
        int intensidad_final;
    };
    const std::vector<Caso> casos = {
        {"fallo fatal con la guardia viva",
         [](Bloqueo<Ajustes>& b) {
             auto g = b.bloquear();
             (*g)->intensidad = 10;
             fallo_fatal("a medias");
         },
         true, 10},
        {"fallo fatal con la guardia tomada aun envenenada",
         [](Bloqueo<Ajustes>& b) {
             auto g = b.bloquear_aun_envenenado();
             g->intensidad = 11;
             fallo_fatal("a medias");
         },
         true, 11},
        {"fallo fatal con la guardia movida a otro sitio",
         [](Bloqueo<Ajustes>& b) {
             auto g = b.bloquear();
             std::optional<Guardia<Ajustes>> movida(std::move(*g));
             (*movida)->intensidad = 12;
             fallo_fatal("a medias");
         },
         true, 12},
        {"fallo fatal después de soltar",
         [](Bloqueo<Ajustes>& b) {
             {
                 auto g = b.bloquear();
                 (*g)->intensidad = 13;
             }
             fallo_fatal("después");
         },
         false, 13},
        {"excepción capturada dentro del tramo sostenido",
         [](Bloqueo<Ajustes>& b) {
             auto g = b.bloquear();
             try {
                 throw std::runtime_error("de una biblioteca");
             } catch (const std::exception&) {
             }
             (*g)->intensidad = 14;
         },
         false, 14},
        {"guardia tomada y soltada en un destructor durante otro desenrolle",
         [](Bloqueo<Ajustes>& b) {
             TomaEnDestructor toma{&b};
             fallo_fatal("sin el bloqueo");
         },
         false, 5},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Bloqueo<Ajustes> bloqueo;
        // Run on a thread of its own, as a fatal error ends the thread and nothing else.
        auto hilo = lanzar_hilo("tirk-prueba", [&] { caso.cuerpo(bloqueo); });
        ASSERT_TRUE(hilo.has_value());
        (void)hilo->unir();

        EXPECT_EQ(bloqueo.envenenado(), caso.envenena);
        EXPECT_EQ(bloqueo.bloquear().has_value(), !caso.envenena);
        // The fall-back path still sees what the failed holder left behind.
        EXPECT_EQ(bloqueo.bloquear_aun_envenenado()->intensidad, caso.intensidad_final);
    }
}

TEST_F(BloqueoPrueba, ElCaminoEnvenenadoSueltaElBloqueoYElVenenoNoSeVa) {
    Bloqueo<Ajustes> bloqueo(Ajustes{30, "Alt+Q"});
    bloqueo.envenenar_para_prueba();
    for (int vez = 0; vez < 3; ++vez) {
        // Each refusal must leave the lock free, or the next call on this thread would hang.
        auto g = bloqueo.bloquear();
        ASSERT_FALSE(g.has_value());
    }
    {
        auto g = bloqueo.bloquear_aun_envenenado();
        EXPECT_EQ(g->atajo, "Alt+Q");
        g->intensidad = 31;
    }
    // Another thread can take it too, and a normal release does not cure it.
    auto hilo = lanzar_hilo("tirk-prueba", [&] {
        EXPECT_FALSE(bloqueo.bloquear().has_value());
        EXPECT_EQ(bloqueo.bloquear_aun_envenenado()->intensidad, 31);
    });
    ASSERT_TRUE(hilo.has_value());
    EXPECT_TRUE(hilo->unir().has_value());
    EXPECT_TRUE(bloqueo.envenenado());
}

TEST_F(BloqueoPrueba, ExcluyeAOtrosHilosMientrasSeSostiene) {
    Bloqueo<std::vector<int>> bloqueo;
    std::vector<Hilo> hilos;
    for (int h = 0; h < 4; ++h) {
        auto hilo = lanzar_hilo("tirk-prueba", [&bloqueo, h] {
            for (int i = 0; i < 500; ++i) {
                auto g = bloqueo.bloquear();
                ASSERT_TRUE(g.has_value());
                // Two writes that a second holder would split apart.
                (*g)->push_back(h);
                (*g)->push_back(h);
            }
        });
        ASSERT_TRUE(hilo.has_value());
        hilos.push_back(std::move(*hilo));
    }
    for (auto& hilo : hilos) EXPECT_TRUE(hilo.unir().has_value());
    auto g = bloqueo.bloquear();
    ASSERT_TRUE(g.has_value());
    ASSERT_EQ((*g)->size(), 4000U);
    for (std::size_t i = 0; i < (*g)->size(); i += 2) ASSERT_EQ((**g)[i], (**g)[i + 1]);
}

}  // namespace
}  // namespace tirk

/*
 * Tests how a fatal error travels: fallo_fatal calls the installed hook first, then unwinds the
 * stack up to a boundary, either the thread started by lanzar_hilo or contener_fallo, which hands
 * back an InfoFallo. The hook is one slot shared by all threads, so the tests install their own
 * and the fixture resets it. Where nothing may unwind, the process must pass through the hook and
 * abort; those cases run as death tests in a child process.
 */
#include "comun/fallo.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "comun/hilos.hpp"

namespace tirk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test leaves the default hook in place, whatever it installed.
class Fallo : public ::testing::Test {
  protected:
    // The installed hooks capture `this` or locals of the test by reference, so one left behind
    // would point to dead objects. TearDown also runs after a failed ASSERT.
    void TearDown() override { poner_gancho(nullptr); }

    // Installs a hook that records what it sees.
    void grabar() {
        // The hook runs on the thread that failed, and in one test several may fail at once, hence
        // the lock.
        poner_gancho([this](const InfoFallo& info) {
            std::lock_guard bloqueo(mutex_);
            vistos_.push_back(info);
        });
    }
    std::vector<InfoFallo> vistos() {
        std::lock_guard bloqueo(mutex_);
        return vistos_;
    }

    std::mutex mutex_;
    std::vector<InfoFallo> vistos_;
};

struct Testigo {
    bool* destruido;
    ~Testigo() { *destruido = true; }
};

TEST_F(Fallo, RecorreLaCadenaYDesenrollaHastaElLimiteDelHilo) {
    std::vector<std::string> orden;
    std::optional<InfoFallo> recibido;
    bool destruido = false;
    bool destruido_antes_del_gancho = false;
    poner_gancho(
        [&](const InfoFallo& info) { orden.push_back("primero:" + info.mensaje.value_or("?")); });
    auto previo = tomar_gancho();
    // Holds the earlier hook by value and calls it last, which gives the order `segundo`,
    // `primero`. Installing a hook does not chain it: without this call the first one would not
    // run.
    poner_gancho([&, previo](const InfoFallo& info) {
        orden.push_back("segundo:" + info.hilo.value_or("?"));
        recibido = info;
        destruido_antes_del_gancho = destruido;
        previo(info);
    });

    bool siguio = false;
    int linea = 0;
    auto hilo = lanzar_hilo("tirk-acciones-aviso", [&] {
        Testigo testigo{&destruido};
        // Must stay directly above the call to fallo_fatal, as the recorded line is compared with
        // this number.
        linea = __LINE__ + 1;
        fallo_fatal("ajustes envenenados");
        siguio = true;
    });
    ASSERT_TRUE(hilo.has_value()) << hilo.error();
    auto fin = hilo->unir();

    ASSERT_FALSE(fin.has_value());
    EXPECT_EQ(fin.error().mensaje, "ajustes envenenados");
    EXPECT_FALSE(destruido_antes_del_gancho) << "the hook runs before the stack unwinds";
    EXPECT_TRUE(destruido) << "the fatal error must unwind the thread's stack";
    EXPECT_FALSE(siguio);
    EXPECT_THAT(orden, ElementsAre("segundo:tirk-acciones-aviso", "primero:ajustes envenenados"));
    ASSERT_TRUE(recibido.has_value());
    ASSERT_TRUE(recibido->lugar.has_value());
    EXPECT_THAT(recibido->lugar->archivo, HasSubstr("fallo_test.cpp"));
    EXPECT_EQ(recibido->lugar->linea, static_cast<std::uint32_t>(linea));
}

TEST_F(Fallo, TomarSinGanchoInstaladoDaElDePorDefectoYLoDejaEnSuSitio) {
    grabar();
    // Taking moves the recorder out of the slot, but it stays callable through `mio`, which the
    // call with "dos" checks.
    auto mio = tomar_gancho();
    // The slot now holds the default, which writes to standard error and records nothing.
    ::testing::internal::CaptureStderr();
    llamar_gancho(InfoFallo{"uno", "main", Lugar{"a.cpp", 7}});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fallo fatal en el hilo «main» (a.cpp:7): uno\n");
    EXPECT_TRUE(vistos().empty());

    mio(InfoFallo{"dos", std::nullopt, std::nullopt});
    ASSERT_EQ(vistos().size(), 1U);
    EXPECT_EQ(vistos()[0].mensaje, "dos");

    auto por_defecto = tomar_gancho();
    ::testing::internal::CaptureStderr();
    por_defecto(InfoFallo{std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "fallo fatal en el hilo «sin nombre»: (sin mensaje)\n");
}

TEST_F(Fallo, UnCatchDeStdExceptionNoSeTragaElFalloFatal) {
    grabar();
    bool tragado = false;
    auto fin = contener_fallo([&] {
        // The fatal error is not a std::exception, so a broad handler in between lets it pass to
        // contener_fallo.
        try {
            fallo_fatal("invariante rota");
        } catch (const std::exception&) {
            tragado = true;
        }
    });
    EXPECT_FALSE(tragado);
    ASSERT_FALSE(fin.has_value());
    EXPECT_EQ(fin.error().mensaje, "invariante rota");
    EXPECT_EQ(vistos().size(), 1U) << "the hook runs once, when the error is raised";
}

TEST_F(Fallo, OtrasExcepcionesQueLleganAlLimitePasanUnaVezPorElGancho) {
    struct Caso {
        const char* nombre;
        std::function<void()> cuerpo;
        std::optional<std::string> mensaje;
        // Only fallo_fatal records where it was called; the other exceptions arrive at the
        // boundary without a place.
        bool con_lugar;
    };
    const std::vector<Caso> casos = {
        {"fatal", [] { fallo_fatal("uno"); }, "uno", true},
        {"std::exception", [] { throw std::runtime_error("dos"); }, "dos", false},
        {"sin texto", [] { throw 42; }, std::nullopt, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Drops the previous case's record, so a count of 1 means one call of the hook for this
        // case.
        vistos_.clear();
        grabar();
        auto fin = contener_fallo(caso.cuerpo);
        ASSERT_FALSE(fin.has_value());
        EXPECT_EQ(fin.error().mensaje, caso.mensaje);
        ASSERT_EQ(vistos().size(), 1U);
        EXPECT_EQ(vistos()[0].mensaje, caso.mensaje);
        EXPECT_EQ(vistos()[0].hilo, "main");
        EXPECT_EQ(vistos()[0].lugar.has_value(), caso.con_lugar);
    }
    EXPECT_TRUE(contener_fallo([] {}).has_value());
}

TEST_F(Fallo, VariosHilosFallanALaVezSinMolestarseNiTocarAlResto) {
    grabar();
    std::atomic<int> terminados{0};
    std::vector<Hilo> hilos;
    for (int i = 0; i < 8; ++i) {
        auto hilo = lanzar_hilo("tirk-prueba-" + std::to_string(i), [i, &terminados] {
            // Threads 0, 2, 4 and 6 fail and the other four reach the counter, so one thread's
            // failure must not stop another.
            if (i % 2 == 0) fallo_fatal("fallo " + std::to_string(i));
            ++terminados;
        });
        ASSERT_TRUE(hilo.has_value());
        hilos.push_back(std::move(*hilo));
    }
    int fallidos = 0;
    for (auto& hilo : hilos) fallidos += hilo.unir().has_value() ? 0 : 1;
    EXPECT_EQ(fallidos, 4);
    EXPECT_EQ(terminados.load(), 4);
    auto v = vistos();
    ASSERT_EQ(v.size(), 4U);
    for (const auto& info : v) {
        ASSERT_TRUE(info.hilo.has_value());
        // The threads may fail in any order, so the records are matched by content:
        // `tirk-prueba-6` must come with `fallo 6`.
        EXPECT_EQ("fallo " + info.hilo->substr(std::string("tirk-prueba-").size()), info.mensaje);
    }
}

void desde_callback_nativo() {
    // The hook runs twice: once when the error is raised and again when sin_propagar refuses to
    // let it out.
    sin_propagar([] { fallo_fatal("cruza el límite"); });
}

void lanza() { throw std::logic_error("sin capturar"); }
// volatile makes the compiler load the pointer at run time, so it can't see that the call throws.
void (*volatile lanzadora)() = &lanza;
void lanza_en_noexcept() noexcept { lanzadora(); }

TEST(FalloMuerte, LaTerminacionPasaPorElGanchoYAborta) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Caso {
        const char* nombre;
        void (*cuerpo)();
        const char* salida;  // what the hook prints, in order
    };
    const Caso casos[] = {
        {"fatal que cruza un límite noexcept", &desde_callback_nativo,
         "gancho: cruza el límite @ .*fallo_test.cpp\n"
         "gancho: fallo fatal en una función que no puede propagarlo: cruza el límite @ "
         ".*fallo_test.cpp"},
        {"excepción que cruza un límite noexcept", &lanza_en_noexcept, "gancho: sin capturar @ -"},
        {"terminate sin excepción", [] { std::terminate(); }, "gancho: \\(sin texto\\) @ -"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The block runs in the child, so the handler and hook it installs don't reach this
        // process. The expected text is a regular expression matched against the child's standard
        // error, hence the escaped parentheses.
        EXPECT_DEATH(
            {
                instalar_terminacion();
                poner_gancho([](const InfoFallo& info) {
                    std::fprintf(stderr, "gancho: %s @ %s\n",
                                 info.mensaje.value_or("(sin texto)").c_str(),
                                 info.lugar ? info.lugar->archivo.c_str() : "-");
                });
                caso.cuerpo();
            },
            caso.salida);
    }
}

TEST(FalloMuerte, UnFalloDentroDelGanchoAbortaEnVezDeVolverAEntrar) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // instalar_terminacion is not called here, so the abort doesn't depend on it. If a failure
    // inside the hook entered the hook again, this one would recurse without end.
    EXPECT_DEATH(
        {
            poner_gancho([](const InfoFallo&) { fallo_fatal("dentro del gancho"); });
            fallo_fatal("primero");
        },
        "fallo fatal mientras se trataba otro: dentro del gancho");
    EXPECT_DEATH(
        {
            poner_gancho([](const InfoFallo&) { throw std::runtime_error("x"); });
            fallo_fatal("primero");
        },
        "fallo fatal mientras se trataba otro");
}

}  // namespace
}  // namespace tirk

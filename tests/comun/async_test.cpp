/*
 * Exercises Ejecutor in two modes. With the manual one, tasks and coroutines run on the test's
 * thread when ejecutar_pendientes or avanzar is called, so instants and order can be checked
 * exactly. The threaded one starts its pools on demand, so its tests meet the workers through
 * promises and esperar_bloqueo before they count threads or look at results. The last test swaps
 * the runtime shared by the process and puts it back. Fatal errors are seen through a global hook,
 * which the tests that set it clear again.
 */
#include "comun/async.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "comun/fallo.hpp"
#include "comun/hilos.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
namespace asio = boost::asio;

class Async : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook is global and holds this fixture's address, so TearDown clears it before the
        // fixture goes away.
        poner_gancho(
            [this](const InfoFallo& info) { fallos_.push_back(info.mensaje.value_or("")); });
    }
    void TearDown() override { poner_gancho(nullptr); }

    std::int64_t ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(reloj_->monotono() - inicio_)
            .count();
    }

    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>();
    // Members initialise in declaration order: this line and the next need reloj_ already made.
    Instante inicio_ = reloj_->monotono();
    std::shared_ptr<Ejecutor> ejecutor_ = Ejecutor::manual(reloj_);
    std::vector<std::string> fallos_;  // written only on the test's thread with a manual runtime
};

// Waits before each call, so the first round comes 2 s after the start. The coroutine frame owns
// its copy of ronda but holds ejecutor by reference, so the runtime must outlive it. The loop ends
// when an exception leaves it or the suspended frame is destroyed.
asio::awaitable<void> vigilar(Ejecutor& ejecutor, std::function<void()> ronda) {
    for (;;) {
        co_await ejecutor.esperar(2s);
        ronda();
    }
}

TEST_F(Async, UnaTareaPeriodicaAvanzaRondaARondaConElReloj) {
    std::vector<std::int64_t> rondas;
    ejecutor_->lanzar(vigilar(*ejecutor_, [&] { rondas.push_back(ms()); }));
    ejecutor_->ejecutar_pendientes();
    EXPECT_TRUE(rondas.empty());

    ejecutor_->avanzar(1999ms);
    EXPECT_TRUE(rondas.empty());
    ejecutor_->avanzar(1ms);
    EXPECT_THAT(rondas, ElementsAre(2000));
    // One long advance still runs each period, at its own instant.
    ejecutor_->avanzar(7000ms);
    // From 2000 the clock goes to 9000: rounds fall due at 4000, 6000 and 8000, and the next, at
    // 10000, is still ahead.
    EXPECT_THAT(rondas, ElementsAre(2000, 4000, 6000, 8000));
    EXPECT_EQ(ms(), 9000);
}

TEST_F(Async, LanzarTrasYCorrutinasLambdaConservanLoQueCapturan) {
    std::vector<std::string> orden;
    ejecutor_->lanzar_tras(500ms, [&] { orden.push_back("tras@" + std::to_string(ms())); });
    auto texto = std::make_shared<std::string>("capturado");
    // The captures of a lambda coroutine live in the closure, not in the coroutine frame. The
    // closure passed here is a temporary, so reading texto after the wait works only if lanzar
    // keeps it until then.
    ejecutor_->lanzar([this, texto, &orden]() -> asio::awaitable<void> {
        co_await ejecutor_->esperar(100ms);
        orden.push_back(*texto + "@" + std::to_string(ms()));
    });
    texto.reset();
    ejecutor_->lanzar([&] { orden.push_back("ya"); });
    ejecutor_->avanzar(1s);
    EXPECT_THAT(orden, ElementsAre("ya", "capturado@100", "tras@500"));
}

TEST_F(Async, EnBloqueoDevuelveElResultadoALaCorrutina) {
    std::optional<int> resultado;
    ejecutor_->lanzar([&]() -> asio::awaitable<void> {
        int n = co_await ejecutor_->en_bloqueo([] { return 41; });
        // A callable without a result can be awaited too. The increment through the reference is
        // done before the next line copies n, now 42.
        co_await ejecutor_->en_bloqueo([&] { ++n; });
        resultado = n;
    });
    ejecutor_->ejecutar_pendientes();
    EXPECT_EQ(resultado, 42);
}

TEST_F(Async, UnFalloFatalTerminaSuTareaYNadaMas) {
    int despues = 0;
    ejecutor_->lanzar([] { fallo_fatal("tarea rota"); });
    ejecutor_->lanzar([]() -> asio::awaitable<void> {
        fallo_fatal("corrutina rota");
        // Not reached, but it makes the lambda a coroutine; without it the error would leave the
        // call itself instead of the coroutine's first run.
        co_return;
    });
    ejecutor_->lanzar([&]() -> asio::awaitable<void> {
        co_await ejecutor_->en_bloqueo([] { fallo_fatal("bloqueo roto"); });
        ++despues;  // not reached: the fatal error travels on to this coroutine's boundary
    });
    ejecutor_->lanzar([]() -> asio::awaitable<void> {
        throw std::runtime_error("excepción suelta");
        co_return;
    });
    ejecutor_->lanzar(vigilar(*ejecutor_, [&] { ++despues; }));
    ejecutor_->avanzar(2s);
    // The one increment is vigilar's round at 2 s: the runtime went on after four failed tasks,
    // and the line after the failed en_bloqueo did not run.
    EXPECT_EQ(despues, 1);
    // Each error went through the hook exactly once; the stray exception at the boundary.
    EXPECT_THAT(fallos_, ::testing::UnorderedElementsAre("tarea rota", "corrutina rota",
                                                         "bloqueo roto", "excepción suelta"));
}

TEST_F(Async, ApagarElRuntimeManualDestruyeLasCorrutinasQueEsperan) {
    auto testigo = std::make_shared<int>(0);
    ejecutor_->lanzar([this, testigo]() -> asio::awaitable<void> {
        co_await ejecutor_->esperar(std::chrono::hours(1));
        ++*testigo;
    });
    ejecutor_->lanzar_tras(std::chrono::hours(2), [testigo] { ++*testigo; });
    ejecutor_->ejecutar_pendientes();
    // Three owners: the test's variable, the suspended coroutine's closure and the delayed task.
    // Destroying the runtime must give back the last two, so the count falls to 1.
    EXPECT_EQ(testigo.use_count(), 3);
    ejecutor_.reset();
    EXPECT_EQ(testigo.use_count(), 1);
    // The clock no longer holds anything of the runtime: advancing it is harmless.
    reloj_->avanzar(std::chrono::hours(3));
    EXPECT_EQ(*testigo, 0);
}

TEST(AsyncHilos, TareasDesdeVariosHilosCorrenEnSusPools) {
    poner_gancho([](const InfoFallo&) {});
    auto ejecutor = Ejecutor::con_hilos(2, 2);
    constexpr int kPorHilo = 50;
    std::atomic<int> hechas{0};
    std::promise<void> todas;
    std::mutex mutex;
    std::set<std::string> nombres;
    // Runs on workers of both pools. The name goes in before the count rises, so once todas is
    // fulfilled every name is in the set. The total is 4 * 50 tasks from the launching threads
    // plus the zero wait and the coroutine, 202; just the call that reaches it sets the promise,
    // since a second set_value would throw.
    auto anotar = [&] {
        {
            std::lock_guard b(mutex);
            nombres.insert(std::string(nombre_del_hilo()));
        }
        if (++hechas == 4 * kPorHilo + 2) todas.set_value();
    };
    std::vector<Hilo> lanzadores;
    for (int h = 0; h < 4; ++h) {
        auto hilo = lanzar_hilo("tirk-lanzador", [&, h] {
            for (int i = 0; i < kPorHilo; ++i) {
                if (h % 2 == 0) {
                    ejecutor->lanzar(anotar);
                } else {
                    ejecutor->lanzar_bloqueante(anotar);
                }
            }
        });
        ASSERT_TRUE(hilo.has_value());
        lanzadores.push_back(std::move(*hilo));
    }
    for (auto& hilo : lanzadores) ASSERT_TRUE(hilo.unir().has_value());
    // A fatal error in a task leaves the workers serving; a zero wait goes through the timer.
    ejecutor->lanzar([] { fallo_fatal("tarea rota"); });
    ejecutor->lanzar_tras(0ms, anotar);
    std::promise<int> de_bloqueo;
    ejecutor->lanzar([&]() -> asio::awaitable<void> {
        int n = co_await ejecutor->en_bloqueo([] { return 7; });
        de_bloqueo.set_value(n);
        anotar();
    });
    EXPECT_EQ(de_bloqueo.get_future().get(), 7);
    todas.get_future().get();
    // The workers have ended after this, so nombres can be read without the mutex.
    ejecutor->detener();
    EXPECT_EQ(nombres, (std::set<std::string>{"tirk-async", "tirk-bloqueo"}));
    EXPECT_EQ(ejecutor->ejecutar_pendientes(), 0U);
    poner_gancho(nullptr);
}

// Threads of this process whose kernel name is `nombre`.
std::size_t hilos_llamados(std::string_view nombre) {
    std::size_t n = 0;
    for (const auto& tarea : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(tarea.path() / "comm");
        std::string leido;
        // A thread that ends between the listing and the read gives no line and is not counted.
        // The kernel keeps 15 bytes of a name, so a longer nombre would match nothing.
        if (std::getline(comm, leido) && leido == nombre) ++n;
    }
    return n;
}

TEST(AsyncHilos, CadaPoolArrancaSusHilosConSuPrimerTrabajo) {
    auto ejecutor = Ejecutor::con_hilos(2, 3);
    EXPECT_EQ(hilos_llamados("tirk-async"), 0U);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 0U);

    std::promise<void> tarea;
    ejecutor->lanzar([&] { tarea.set_value(); });
    tarea.get_future().get();
    EXPECT_EQ(hilos_llamados("tirk-async"), 2U);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 0U);

    // Blocking work asked for from a worker starts the other pool with one worker, which takes
    // the next work once it is free again.
    std::promise<int> de_bloqueo;
    ejecutor->lanzar([&]() -> asio::awaitable<void> {
        const int primero = co_await ejecutor->en_bloqueo([] { return 1; });
        // Without this wait the second call could arrive before the first worker is free again and
        // add another, and the count of 1 below would fail at times.
        ejecutor->esperar_bloqueo(1, 1);
        de_bloqueo.set_value(primero + co_await ejecutor->en_bloqueo([] { return 2; }));
    });
    EXPECT_EQ(de_bloqueo.get_future().get(), 3);
    EXPECT_EQ(hilos_llamados("tirk-async"), 2U);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 1U);

    ejecutor->detener();
    EXPECT_EQ(hilos_llamados("tirk-async"), 0U);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 0U);
    // A stopped runtime starts nothing again; the work is dropped as on a stopped pool.
    ejecutor->lanzar_bloqueante([] {});
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 0U);
}

TEST(AsyncHilos, ElPoolDeBloqueoCreceConElTrabajoQueEsperaYSusHilosOciososTerminan) {
    auto reloj = std::make_shared<RelojManual>();
    auto ejecutor = Ejecutor::con_hilos(1, 3, reloj);
    constexpr auto kOcio =
        std::chrono::duration_cast<std::chrono::milliseconds>(Ejecutor::kOcioBloqueo);

    // Each task holds its worker until let go: one that arrives with every worker busy adds a
    // worker, up to three; the fourth waits for one to be free.
    std::vector<std::promise<void>> empezada(4);
    std::vector<std::promise<void>> soltar(4);
    std::vector<std::future<void>> empezo;
    for (std::size_t i = 0; i < 4; ++i) {
        empezo.push_back(empezada[i].get_future());
        ejecutor->lanzar_bloqueante([&, i] {
            empezada[i].set_value();
            soltar[i].get_future().wait();
        });
        // Once a task has started, its worker is known to be busy when the next one arrives, so
        // the pool goes 1, 2, 3. The fourth cannot start yet and is not waited for.
        if (i < 3) {
            empezo[i].wait();
            EXPECT_EQ(hilos_llamados("tirk-bloqueo"), i + 1);
        }
    }
    EXPECT_EQ(empezo[3].wait_for(0s), std::future_status::timeout);
    soltar[0].set_value();
    empezo[3].wait();
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 3U);
    // From 1, as soltar[0] is already set and a promise takes one value.
    for (std::size_t i = 1; i < 4; ++i) soltar[i].set_value();
    // All three must be idle before the clock moves, or their idle time would start from a later
    // instant.
    ejecutor->esperar_bloqueo(3, 3);

    // Work given to an idle worker makes none, and that worker's idle time starts again.
    reloj->avanzar(kOcio / 2);
    std::promise<void> hecha;
    ejecutor->lanzar_bloqueante([&] { hecha.set_value(); });
    hecha.get_future().wait();
    ejecutor->esperar_bloqueo(3, 3);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 3U);

    // With idle time counted from 0, two workers fall due at kOcio and the one that took the extra
    // task at 1.5 * kOcio. The clock now reaches kOcio - 1 ms, so all three remain; one more
    // millisecond ends two, and another half period the last.
    reloj->avanzar(kOcio / 2 - 1ms);
    ejecutor->esperar_bloqueo(3, 3);
    reloj->avanzar(1ms);
    ejecutor->esperar_bloqueo(1, 1);
    reloj->avanzar(kOcio / 2);
    ejecutor->esperar_bloqueo(0, 0);

    // Work after that makes one worker again; the ended ones are gone.
    std::promise<void> otra;
    ejecutor->lanzar_bloqueante([&] { otra.set_value(); });
    otra.get_future().wait();
    ejecutor->esperar_bloqueo(1, 1);
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 1U);
    ejecutor->detener();
    EXPECT_EQ(hilos_llamados("tirk-bloqueo"), 0U);
}

TEST(AsyncProceso, ElRuntimeDelProcesoSeCreaUnaVezYSePuedeSustituir) {
    Ejecutor& primero = ejecutor_del_proceso();
    EXPECT_EQ(&primero, &ejecutor_del_proceso());
    std::promise<std::string> nombre;
    primero.lanzar([&] { nombre.set_value(std::string(nombre_del_hilo())); });
    EXPECT_EQ(nombre.get_future().get(), "tirk-async");

    auto reloj = std::make_shared<RelojManual>();
    auto manual = Ejecutor::manual(reloj);
    fijar_ejecutor_del_proceso(manual);
    EXPECT_EQ(&ejecutor_del_proceso(), manual.get());
    bool corrio = false;
    ejecutor_del_proceso().lanzar([&] { corrio = true; });
    EXPECT_FALSE(corrio);
    manual->ejecutar_pendientes();
    EXPECT_TRUE(corrio);

    // A null pointer takes the substitute away. The first runtime was kept alive meanwhile, so
    // primero is still valid and later users get it back.
    fijar_ejecutor_del_proceso(nullptr);
    EXPECT_EQ(&ejecutor_del_proceso(), &primero);
}

}  // namespace
}  // namespace tirk

/*
 * Tests threads started by lanzar_hilo through what they report from inside: name, stack size and
 * signal stack, read on the new thread into locals of the test. The join comes before a look at
 * those locals, because it is what makes the writes visible. The last tests cover the ends: a
 * thread that can't start, one let go, and one that fails.
 */
#include "comun/hilos.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

namespace tirk {
namespace {

TEST(Hilos, GuardaElNombreCompletoYDaAlSistemaUnPrefijoQueCabe) {
    struct Caso {
        std::string nombre;
        std::string en_el_sistema;  // what Linux keeps: at most 15 bytes, whole characters
    };
    // The accented name counts in bytes: `tirk-añadido` takes 13, one two-byte ñ fills 14 and 15,
    // and the next doesn't fit.
    const Caso casos[] = {
        {"tirk-fallos", "tirk-fallos"},
        {"tirk-123456789a", "tirk-123456789a"},      // exactly 15 bytes
        {"tirk-acciones-aviso", "tirk-acciones-a"},  // cut at 15
        {"tirk-añadidoñññ", "tirk-añadidoñ"},        // "ñ" would straddle byte 15
        {"tirk-salida-audio", "tirk-salida-aud"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        std::string visto;
        // Room for 15 bytes and the closing zero, the most Linux keeps for a thread name.
        char del_sistema[16] = {};
        auto hilo = lanzar_hilo(caso.nombre, [&] {
            visto = std::string(nombre_del_hilo());
            pthread_getname_np(pthread_self(), del_sistema, sizeof del_sistema);
        });
        ASSERT_TRUE(hilo.has_value()) << hilo.error();
        EXPECT_EQ(hilo->nombre(), caso.nombre);
        ASSERT_TRUE(hilo->unir().has_value());
        EXPECT_EQ(visto, caso.nombre);
        EXPECT_EQ(std::string(del_sistema), caso.en_el_sistema);
    }
}

TEST(Hilos, ElHiloPrincipalSeLlamaMainYUnoAjenoNoTieneNombre) {
    EXPECT_EQ(nombre_del_hilo(), "main");
    // Starts as "?" so that an empty result proves the thread wrote it.
    std::string ajeno = "?";
    std::thread([&] { ajeno = std::string(nombre_del_hilo()); }).join();
    EXPECT_EQ(ajeno, "");
    std::string sin_nombre = "?";
    auto hilo = lanzar_hilo("", [&] { sin_nombre = std::string(nombre_del_hilo()); });
    ASSERT_TRUE(hilo.has_value());
    ASSERT_TRUE(hilo->unir().has_value());
    EXPECT_EQ(sin_nombre, "");
}

TEST(Hilos, LaPilaTieneAlMenosElTamanoPedido) {
    for (std::size_t pila : {kPilaPorDefecto, kPila8MiB, std::size_t{64} * 1024}) {
        SCOPED_TRACE(pila);
        std::size_t obtenida = 0;
        auto hilo = lanzar_hilo("tirk-pila", pila, [&] {
            pthread_attr_t atributos;
            // An ASSERT in the lambda leaves only the lambda; obtenida then stays 0 and the
            // comparison after the join fails.
            ASSERT_EQ(pthread_getattr_np(pthread_self(), &atributos), 0);
            pthread_attr_getstacksize(&atributos, &obtenida);
            pthread_attr_destroy(&atributos);
        });
        ASSERT_TRUE(hilo.has_value()) << hilo.error();
        ASSERT_TRUE(hilo->unir().has_value());
        // For 64 KiB asked, the two checks accept from 64 KiB to just under 1088 KiB, which leaves
        // room for rounding up.
        EXPECT_GE(obtenida, pila);
        // Not the process default by accident: the size follows the request.
        EXPECT_LT(obtenida, pila + std::size_t{1024} * 1024);
    }
}

TEST(Hilos, ElCuerpoTienePilaDeSenalesYAlFinalVuelveLaQueHabia) {
    // What any thread starts with: none, or the one a sanitizer's runtime sets.
    stack_t de_partida{};
    std::thread([&] { sigaltstack(nullptr, &de_partida); }).join();
    // A thread's own objects go after its start routine has returned.
    struct AlSalir {
        stack_t* destino;
        ~AlSalir() { sigaltstack(nullptr, destino); }
    };
    stack_t en_el_cuerpo{};
    stack_t al_salir{};
    auto hilo = lanzar_hilo("tirk-senales", [&] {
        sigaltstack(nullptr, &en_el_cuerpo);
        thread_local const AlSalir al_final{&al_salir};
    });
    ASSERT_TRUE(hilo.has_value()) << hilo.error();
    ASSERT_TRUE(hilo->unir().has_value());
    // With SS_DISABLE clear, a signal stack is in place. The calls to sigaltstack with a null
    // first argument only ask and change nothing.
    EXPECT_EQ(en_el_cuerpo.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(en_el_cuerpo.ss_size, std::size_t{64} * 1024);
    EXPECT_EQ(al_salir.ss_flags, de_partida.ss_flags);
    EXPECT_EQ(al_salir.ss_size, de_partida.ss_size);
}

TEST(Hilos, UnaSenalCorreEnLaPilaDeSenalesPropiaDelHilo) {
    // The crash report of a stack overflow runs on this stack: it has to be there and usable,
    // although nothing was ever written into it.
    static std::atomic<std::uintptr_t> donde{0};
    struct sigaction accion {};
    // Converts to a plain function pointer and so can't capture; it reports through the static
    // `donde`. The address of its local variable tells which stack it runs on.
    accion.sa_handler = [](int) {
        volatile char marca = 0;
        donde = reinterpret_cast<std::uintptr_t>(&marca);
    };
    // Without SA_ONSTACK the handler would run on the thread's normal stack and the range check
    // below would fail.
    accion.sa_flags = SA_ONSTACK;
    struct sigaction previa {};
    ASSERT_EQ(sigaction(SIGUSR2, &accion, &previa), 0);
    stack_t pila{};
    auto hilo = lanzar_hilo("tirk-senales", [&] {
        ASSERT_EQ(sigaltstack(nullptr, &pila), 0);
        // A signal sent to the calling thread is handled before pthread_kill returns, so no wait
        // is needed.
        ASSERT_EQ(pthread_kill(pthread_self(), SIGUSR2), 0);
    });
    ASSERT_TRUE(hilo.has_value()) << hilo.error();
    ASSERT_TRUE(hilo->unir().has_value());
    sigaction(SIGUSR2, &previa, nullptr);
    EXPECT_EQ(pila.ss_flags & SS_DISABLE, 0);
    EXPECT_GE(pila.ss_size, std::size_t{32} * 1024);
    const auto inicio = reinterpret_cast<std::uintptr_t>(pila.ss_sp);
    EXPECT_GE(donde.load(), inicio);
    EXPECT_LT(donde.load(), inicio + pila.ss_size);
}

TEST(Hilos, UnaPilaImposibleDaElTextoDelSistema) {
    // 2^60 bytes can't be mapped, so creation fails; that comes back as a text and not as an
    // exception.
    auto hilo = lanzar_hilo("tirk-enorme", std::size_t{1} << 60, [] {});
    ASSERT_FALSE(hilo.has_value());
    EXPECT_FALSE(hilo.error().empty());
}

TEST(Hilos, SoltadoOAbandonadoSigueHastaElFinal) {
    for (bool explicito : {true, false}) {
        SCOPED_TRACE(explicito ? "soltar" : "destructor");
        std::promise<void> seguir;
        std::promise<std::string> terminado;
        {
            // The thread waits for `seguir`, which is set only after the Hilo is gone. A
            // destructor that joined would therefore block for good, and the name received through
            // `terminado` proves the thread lived on.
            auto hilo = lanzar_hilo("tirk-suelto", [&, f = seguir.get_future().share()] {
                f.wait();
                terminado.set_value(std::string(nombre_del_hilo()));
            });
            ASSERT_TRUE(hilo.has_value());
            if (explicito) {
                hilo->soltar();
                EXPECT_FALSE(hilo->unible());
                EXPECT_FALSE(hilo->unir().has_value());
            }
        }
        seguir.set_value();
        EXPECT_EQ(terminado.get_future().get(), "tirk-suelto");
    }
}

TEST(Hilos, UnirDiceComoTermino) {
    // Replaces the default so the expected failure prints nothing; it stays until both threads are
    // joined.
    poner_gancho([](const InfoFallo&) {});
    auto bien = lanzar_hilo("tirk-bien", [] {});
    auto mal = lanzar_hilo("tirk-mal", [] { fallo_fatal("sin contexto"); });
    ASSERT_TRUE(bien.has_value() && mal.has_value());
    EXPECT_TRUE(bien->unir().has_value());
    auto fin = mal->unir();
    ASSERT_FALSE(fin.has_value());
    EXPECT_EQ(fin.error().mensaje, "sin contexto");
    EXPECT_FALSE(mal->unible());
    poner_gancho(nullptr);
}

}  // namespace
}  // namespace tirk

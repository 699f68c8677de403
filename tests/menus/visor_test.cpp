/*
 * Follows the viewer window from opening to closing and on to its release once it has stayed
 * closed for more than 120 seconds. Opening shows the window, building it if there is none, and
 * clears the closing instant; closing records that instant and tells the panel. A release pass
 * later compares the instant with the clock and destroys the window on the main thread. The tests
 * cover each command, the pass, its race with a new opening, and the background thread that
 * repeats it. A last test covers the services that registration requires.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "comun/hilos.hpp"
#include "contrato/eventos.hpp"
#include "tests/menus/banco_menus.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLiberada = "visor: ventana liberada tras 2 min cerrada (FR-279)";

class Visor : public BancoMenus {
  protected:
    memoria::Llamado abrir(std::string_view desde = etiqueta::kPanel) {
        return invocar(desde, "tirk_visor_abrir", Json::object());
    }
    memoria::Llamado cerrar(std::string_view desde = etiqueta::kVisor) {
        return invocar(desde, "tirk_visor_cerrar", Json::object());
    }
    std::optional<Instante> cerrado_en() { return *visor().cerrado_en.bloquear_aun_envenenado(); }
    memoria::VentanaMemoria* ventana_visor() { return motor->ventana(etiqueta::kVisor); }
    // Counts in the engine's history and not among the open windows, so a viewer built a second
    // time would be noticed even if the first were gone.
    std::size_t visores_construidos() {
        std::size_t n = 0;
        for (const auto* v : motor->historial()) n += v->descripcion.etiqueta == etiqueta::kVisor;
        return n;
    }
    std::vector<std::string> info() const { return mensajes(log::Nivel::info, kObjetivoVisor); }
    std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn, kObjetivoVisor); }
};

// A refused command must leave no trace: no window, no closing instant, no change to the panel's
// hold and no event.
TEST_F(Visor, CadaComandoSoloDesdeSuVentana) {
    EXPECT_EQ(error_de(abrir(etiqueta::kPrincipal)), "no_es_el_panel");
    EXPECT_EQ(ventana_visor(), nullptr);
    EXPECT_EQ(error_de(cerrar(etiqueta::kPanel)), "no_es_el_visor");
    EXPECT_FALSE(cerrado_en());
    EXPECT_FALSE(retenido);
    EXPECT_TRUE(eventos(etiqueta::kPanel, evento::kVisorCerrado).empty());
}

TEST_F(Visor, SeConstruyeOcultoEncimaYSinBarraYLuegoSeReusa) {
    auto l = abrir();
    ASSERT_TRUE(l.exito()) << error_de(l);
    EXPECT_EQ(*l.valor(), nullptr);
    auto* v = ventana_visor();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->descripcion.titulo, "Tirk");
    EXPECT_FALSE(v->descripcion.redimensionable);
    // The window is described as hidden and becomes visible through a separate request, which is
    // why this is false while the window's own flag further down is true.
    EXPECT_FALSE(v->descripcion.visible);
    EXPECT_TRUE(v->descripcion.siempre_encima);
    EXPECT_TRUE(v->descripcion.saltar_barra_tareas);
    // Without the application's menu bar, and so without its accelerators (quit, reload).
    EXPECT_FALSE(v->descripcion.menu_app);
    EXPECT_TRUE(v->descripcion.decoraciones);
    EXPECT_FALSE(v->descripcion.transparente);
    EXPECT_EQ(v->direccion, "https://app.tirk.chat/barra.html?visor");
    EXPECT_TRUE(v->visible);
    EXPECT_EQ(retenido, true);

    ASSERT_TRUE(abrir().exito());
    EXPECT_EQ(visores_construidos(), 1u);
    // One request from the first opening and one from the second, although the window was built
    // once.
    EXPECT_EQ(ventana_visor()->pedidas<armazon::peticion::Mostrar>().size(), 2u);
}

TEST_F(Visor, FallosDeConstruirYDeMostrarSeContestan) {
    motor->fallar(memoria::PuntoFallo::creacion, "sin ventanas");
    EXPECT_EQ(error_de(abrir()), "sin ventanas");
    // Building comes before the hold on the panel, so a failed build leaves the hold untouched.
    EXPECT_FALSE(retenido);
    // Lifts the failure so that the window can be built; the next failure is in showing it.
    motor->fallar(memoria::PuntoFallo::creacion, std::nullopt);
    ASSERT_TRUE(abrir().exito());
    ASSERT_TRUE(cerrar().exito());
    motor->fallar_peticion<armazon::peticion::Mostrar>(etiqueta::kVisor, "no se muestra");
    EXPECT_EQ(error_de(abrir()), "no se muestra");
    // The flag and the pending close were already dealt with.
    EXPECT_EQ(retenido, true);
    EXPECT_FALSE(cerrado_en());
}

TEST_F(Visor, CerrarAvisaAlPanelYSoltaElPanel) {
    ASSERT_TRUE(abrir().exito());
    auto l = cerrar();
    ASSERT_TRUE(l.exito()) << error_de(l);
    EXPECT_EQ(cerrado_en(), reloj->monotono());
    EXPECT_EQ(retenido, false);
    ASSERT_EQ(eventos(etiqueta::kPanel, evento::kVisorCerrado).size(), 1u);
    EXPECT_EQ(eventos(etiqueta::kPanel, evento::kVisorCerrado)[0], nullptr);
    // The window stays as the page left it.
    EXPECT_NE(ventana_visor(), nullptr);

    // The panel now refuses the event. Closing still succeeds and moves the instant forward, and
    // the refusal ends as a warning.
    fallo_panel = "rechazado";
    reloj->avanzar(5s);
    EXPECT_TRUE(cerrar().exito());
    EXPECT_EQ(cerrado_en(), reloj->monotono());
    EXPECT_EQ(avisos(),
              std::vector<std::string>{"visor: el panel no supo que se cerró: rechazado"});
}

// The window must have been closed for strictly more than 120 s since the latest close. Each wait
// is counted from the step before it, so in the fourth case the pass comes 200 s after the first
// close but just 100 s after the second, and the window stays.
TEST_F(Visor, LaLiberacionLlegaPasadosMasDe120Segundos) {
    struct Caso {
        const char* que;
        std::chrono::milliseconds antes_de_reabrir;  // negative: no reopening
        std::chrono::milliseconds segundo_cierre;    // negative: no second close
        std::chrono::milliseconds hasta_la_pasada;
        bool liberada;
    };
    const Caso casos[] = {
        {"exactamente 120 s", -1ms, -1ms, 120s, false},
        {"120 s y 1 ms", -1ms, -1ms, 120s + 1ms, true},
        {"reabierto a los 60 s", 60s, -1ms, 200s, false},
        {"un segundo cierre mueve el instante", -1ms, 100s, 100s, false},
        {"y pasa del segundo cierre", -1ms, 100s, 121s, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        // The cases share one engine, and a window may remain from the case before. Opening clears
        // the old closing instant, so each case starts its count afresh.
        ASSERT_TRUE(abrir().exito());
        ASSERT_TRUE(cerrar().exito());
        if (c.antes_de_reabrir >= 0ms) {
            reloj->avanzar(c.antes_de_reabrir);
            ASSERT_TRUE(abrir().exito());
        }
        if (c.segundo_cierre >= 0ms) {
            reloj->avanzar(c.segundo_cierre);
            ASSERT_TRUE(cerrar().exito());
        }
        reloj->avanzar(c.hasta_la_pasada);
        // Drops what opening and closing logged, so that the comparison below sees the records of
        // this pass.
        registros->limpiar();
        pasada_liberar_visor(*app);
        EXPECT_EQ(ventana_visor() == nullptr, c.liberada);
        EXPECT_EQ(info(), c.liberada ? std::vector<std::string>{std::string(kLiberada)}
                                     : std::vector<std::string>{});
        if (c.liberada) {
            // A release also uses up the instant, so the same close is not judged twice.
            EXPECT_FALSE(cerrado_en());
        }
    }
}

// Plays by hand the order in which the thread finds the window due, the user reopens it, and then
// the main-thread step runs with the old instant.
TEST_F(Visor, UnaAperturaEntreLaComprobacionYLaDestruccionConservaLaVentana) {
    ASSERT_TRUE(abrir().exito());
    ASSERT_TRUE(cerrar().exito());
    reloj->avanzar(121s);
    const auto leido = *cerrado_en();  // what the release thread judged
    ASSERT_TRUE(abrir().exito());
    std::optional<armazon::Hecho> destruir;
    // Opening cleared the stored instant, so the one that was judged no longer matches: the step
    // declines and leaves the result of the destruction empty.
    EXPECT_FALSE(liberar_visor_en_principal(*app, leido, destruir));
    EXPECT_FALSE(destruir);
    ASSERT_NE(ventana_visor(), nullptr);
    EXPECT_TRUE(ventana_visor()->visible);
    // A later close is judged anew, from its own instant.
    ASSERT_TRUE(cerrar().exito());
    // The new instant is 121 s later than the judged one, so a leftover step still does not match
    // it.
    EXPECT_FALSE(liberar_visor_en_principal(*app, leido, destruir));
    EXPECT_NE(ventana_visor(), nullptr);
}

TEST_F(Visor, LiberarSinVentanaOConFalloDeDestruir) {
    ASSERT_TRUE(abrir().exito());
    ASSERT_TRUE(cerrar().exito());
    // The window goes away by another route while the closing instant remains. The pass then has
    // nothing to destroy: it clears the instant and logs no release.
    motor->jugar_cierre(etiqueta::kVisor);
    motor->vaciar();
    ASSERT_EQ(ventana_visor(), nullptr);
    reloj->avanzar(121s);
    pasada_liberar_visor(*app);
    EXPECT_FALSE(cerrado_en());
    EXPECT_TRUE(info().empty());

    ASSERT_TRUE(abrir().exito());
    ASSERT_TRUE(cerrar().exito());
    // When destruction is refused, the instant is cleared all the same and the failure is logged
    // as a warning.
    motor->fallar_peticion<armazon::peticion::Destruir>(etiqueta::kVisor, "ocupada");
    reloj->avanzar(121s);
    pasada_liberar_visor(*app);
    EXPECT_FALSE(cerrado_en());
    EXPECT_EQ(avisos(), std::vector<std::string>{"visor: no se pudo liberar la ventana: ocupada"});
}

// With the instant poisoned, opening and closing go on working, but the pass does not release the
// window even 200 s after the close.
TEST_F(Visor, UnCierreEnvenenadoNoImpideNada) {
    visor().cerrado_en.envenenar_para_prueba();
    EXPECT_TRUE(abrir().exito());
    EXPECT_TRUE(cerrar().exito());
    EXPECT_EQ(retenido, false);
    reloj->avanzar(200s);
    pasada_liberar_visor(*app);
    EXPECT_NE(ventana_visor(), nullptr);
}

TEST_F(Visor, ElHiloLiberaEnLaPrimeraVueltaPasadosLos120Segundos) {
    // Its own clock, on which the thread sleeps until time is moved; the thread outlives the
    // case, asleep, as the program's does.
    static const auto propio =
        std::make_shared<RelojManual>(1'700'000'000'000, RelojManual::AlDormir::espera_avance);
    // Has to be in place before the thread starts, so that the thread's first sleep is on this
    // clock.
    fijar_reloj(propio);
    // The thread receives a weak handle, so it does not keep the application alive after the test.
    auto hilo = lanzar_hilo("visor-prueba", [debil = app->debil()] { hilo_liberar_visor(debil); });
    ASSERT_TRUE(hilo) << hilo.error();
    hilo->soltar();
    // Time may move only once the thread is asleep; moved earlier, the first round would be
    // counted from a later instant.
    propio->esperar_durmientes(1);
    ASSERT_TRUE(abrir().exito());
    ASSERT_TRUE(cerrar().exito());
    // Rounds at 30, 60, 90 and 120 s after the close leave the window; 150 s releases it.
    for (int vuelta = 1; vuelta <= 5; ++vuelta) {
        propio->avanzar(kPeriodoLiberarVisor);
        const auto limite = std::chrono::steady_clock::now() + 20s;
        // The round's main-thread step runs here, on the test's loop.
        while (propio->durmientes() == 0 && std::chrono::steady_clock::now() < limite) {
            motor->paso();
            std::this_thread::yield();
        }
        propio->esperar_durmientes(1);
        // The fourth round falls at exactly 120 s, which is not yet more than the limit, so the
        // fifth, at 150 s, is the one that releases.
        EXPECT_EQ(ventana_visor() == nullptr, vuelta == 5) << vuelta;
    }
    EXPECT_EQ(info(), std::vector<std::string>{std::string(kLiberada)});
}

// The panel's services are all required: a record without one of them is refused by both
// registrations that take it, before anything is registered.
TEST_F(Visor, UnRegistroDeServiciosIncompletoSeRechaza) {
    const auto completo = [] {
        ServiciosMenus s;
        s.retener_panel = [](const armazon::App&, bool) {};
        s.emitir_al_panel = [](const armazon::App&, std::string_view) { return armazon::Hecho{}; };
        s.archivo_soltado_json = [](const ArchivoSoltado&) { return Json(); };
        s.rechazados_json = [](const std::vector<ArchivoRechazado>&) { return Json(); };
        return s;
    };
    EXPECT_TRUE(comprobar_servicios_menus(completo()));
    // Starts each time from a complete record and removes a different service, so each of the four
    // is shown to be required by itself.
    for (int falta = 0; falta < 4; ++falta) {
        auto s = completo();
        if (falta == 0) s.retener_panel = nullptr;
        if (falta == 1) s.emitir_al_panel = nullptr;
        if (falta == 2) s.archivo_soltado_json = nullptr;
        if (falta == 3) s.rechazados_json = nullptr;
        const auto esperado = armazon::Hecho(std::unexpected("servicios de los menús incompletos"));
        EXPECT_EQ(registrar_comandos_visor(*app, s), esperado) << falta;
        EXPECT_EQ(registrar_comandos_barra(*app, s), esperado) << falta;
    }
}

}  // namespace
}  // namespace tirk::prueba

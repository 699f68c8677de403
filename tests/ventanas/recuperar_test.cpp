/*
 * Checks how the app gets its main window back when the web engine fails, when the page stops
 * answering, or when the page itself asks for a reload. The plain tests give pure functions
 * hand-written states and times: choice of remedy, log line, pruning of failures, watch passes and
 * addresses. The fixture tests run the same pieces on an application over an in-memory engine with
 * a clock and an executor moved by hand, following a failure to a navigation, a rebuilt window or
 * a restart. They share the Estado managed by the application, and drain executor and engine
 * before looking at queued work.
 */
#include "ventanas/recuperar.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "banco.hpp"
#include "plataforma/armazon/origen.hpp"
#include "variante/variante.hpp"

namespace tirk::prueba {
namespace {

using namespace std::chrono_literals;
using armazon::ProcesoWeb;
using armazon::RazonFallo;
using recuperar::AccionVigia;
using recuperar::ClaseFallo;
using recuperar::Remedio;
using recuperar::TipoFallo;

// ---- Decision ----------------------------------------------------------------------------------

TEST(Remedio, EligeSegunClaseLimiteYReinicioPrevio) {
    // `bajo` says that the counted failures are still under the limit, and `reiniciada` that this
    // run already follows a restart caused by failures.
    struct Caso {
        ClaseFallo clase;
        bool bajo;
        bool reiniciada;
        Remedio esperado;
    };
    // Under the limit the class decides: the renderer classes and a silent bridge go back to the
    // start page, while browser and GPU failures get a new window. Over the limit the earlier
    // restart decides instead: a renderer failure without one restarts the app, a GPU failure
    // after one gives up. Frame, utility and unknown failures are expected to be logged and
    // nothing else, on either side of the limit.
    const std::vector<Caso> casos = {
        {ClaseFallo::Renderizador, true, false, Remedio::VueltaAlArranque},
        {ClaseFallo::RenderizadorSinRespuesta, true, true, Remedio::VueltaAlArranque},
        {ClaseFallo::SinRespuestaAlPuente, true, false, Remedio::VueltaAlArranque},
        {ClaseFallo::Navegador, true, false, Remedio::VentanaRecreada},
        {ClaseFallo::Gpu, true, false, Remedio::VentanaRecreada},
        {ClaseFallo::Renderizador, false, false, Remedio::ReinicioDeLaApp},
        {ClaseFallo::Gpu, false, true, Remedio::SinMasReintentos},
        {ClaseFallo::Marco, false, false, Remedio::SoloRegistro},
        {ClaseFallo::Utilidad, true, false, Remedio::SoloRegistro},
        {ClaseFallo::Desconocido, false, true, Remedio::SoloRegistro},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(recuperar::elegir_remedio({c.clase, 0}, c.bajo, c.reiniciada), c.esperado)
            << static_cast<int>(c.clase) << " " << c.bajo << " " << c.reiniciada;
    }
}

// The line is built from optional pieces: an absent reason, exit code or target version drops its
// own fragment, while an absent web version is printed as "?".
TEST(Remedio, LineaDelRegistro) {
    recuperar::Vigia v;
    v.version_web = "2.14.0";
    EXPECT_EQ(recuperar::linea_de_fallo({ClaseFallo::Renderizador, 0}, RazonFallo::SeCayo, 1, &v,
                                        1000, "0.42.0", Remedio::VueltaAlArranque),
              "ventana: falló el proceso «renderizador» del motor web, motivo: se cayó, código de "
              "salida 1; app 0.42.0, web 2.14.0, sin recarga por versión; remedio: vuelta a la "
              "página de arranque");

    recuperar::Vigia sin_version;
    // The reload was asked for at 100,000 and the failure comes at 160,000, so 60,000 ms have
    // passed and the line still ties the failure to the reload, with the version it was going to
    // after the arrow.
    sin_version.recarga = recuperar::RecargaPedida{100'000, "2.14.0"};
    EXPECT_EQ(
        recuperar::linea_de_fallo({ClaseFallo::SinRespuestaAlPuente, 0}, std::nullopt, std::nullopt,
                                  &sin_version, 160'000, "0.42.0", Remedio::ReinicioDeLaApp),
        "ventana: la web no responde al puente; app 0.42.0, web ?, tras recargar por "
        "versión (→ 2.14.0); remedio: reinicio de la app");

    // The reload counts up to 120,000 ms after it was asked, not one more.
    sin_version.recarga = recuperar::RecargaPedida{0, std::nullopt};
    // With the reload asked for at 0, `ahora` is also the time elapsed since then, so the two
    // calls below sit on each side of the limit. No target version was recorded, hence no arrow in
    // the expected text.
    auto linea = [&](std::uint64_t ahora) {
        return recuperar::linea_de_fallo({ClaseFallo::Gpu, 0}, RazonFallo::PerfilBorrado,
                                         std::nullopt, &sin_version, ahora, "0.42.0",
                                         Remedio::VentanaRecreada);
    };
    EXPECT_NE(linea(120'000).find(", motivo: perfil borrado; app 0.42.0, web ?, tras recargar por "
                                  "versión; remedio"),
              std::string::npos);
    EXPECT_NE(linea(120'001).find(", sin recarga por versión;"), std::string::npos);

    // A null watch stands for a state that could not be read. The line then shrinks to the class
    // and that notice: the reason and the exit code 2 passed here must not show up.
    EXPECT_EQ(recuperar::linea_de_fallo({ClaseFallo::Marco, 0}, RazonFallo::SinRespuesta, 2,
                                        nullptr, 0, "0.42.0", Remedio::SoloRegistro),
              "ventana: fallo marco (estado del vigía envenenado)");
}

// Entries go once they are 600,000 ms old, that age included. At 600,100 the entry 0 is 600,100
// old and the entry 100 exactly 600,000, so both are removed; 600,000 is 100 ms old and stays. The
// vector is pruned in place and the result is how many are left.
TEST(Remedio, PodaLosFallosDeDiezMinutos) {
    std::vector<std::uint64_t> f = {0, 100, 600'000, 700'000};
    EXPECT_EQ(recuperar::podar_fallos(f, 600'100), 2u);
    EXPECT_EQ(f, (std::vector<std::uint64_t>{600'000, 700'000}));
    // A time later than now counts as no time elapsed.
    std::vector<std::uint64_t> futuro = {900'000};
    // The times are unsigned, so a plain 10 − 900,000 would wrap round to a huge age and throw the
    // entry away. The count of 1 rules that out.
    EXPECT_EQ(recuperar::podar_fallos(futuro, 10), 1u);
}

// ---- Watch
// ----------------------------------------------------------------------------------------

TEST(Vigia, PasadasComoMaquinaDeEstados) {
    // The three flags are, in order: visible, minimized, and showing the local page.
    const recuperar::Observacion vista{true, false, false};
    const recuperar::Observacion oculta{false, false, false};
    const recuperar::Observacion minimizada{true, true, false};
    const recuperar::Observacion local{true, false, true};

    // One pass of the watch at a given time. `que` only labels the output when the check fails.
    struct Paso {
        std::uint64_t ahora;
        recuperar::Observacion obs;
        AccionVigia esperada;
        const char* que;
    };
    // The steps of a script run in order on the same watch, so each one starts from what the
    // previous left behind. Moving or removing a step changes what the later ones should expect.
    struct Guion {
        const char* nombre;
        bool latido_visto;
        bool en_carga;
        std::vector<Paso> pasos;
    };
    // Silence counts from the last heartbeat, 0 at the start. With the page loaded the question
    // comes at 45,000 and its answer is due 15,000 later, at 60,000. Reporting starts the silence
    // again from there, so the next question falls at 60,000 + 45,000 = 105,000. While loading,
    // the limit is 120,000. Hidden or minimized passes move the start of the silence forward: the
    // last one at 3,600,000 puts the next question at 3,645,000. With no heartbeat ever seen,
    // there is no question at all.
    const std::vector<Guion> guiones = {
        {"sin latido nunca pregunta",
         false,
         false,
         {{50'000, vista, AccionVigia::Nada, "silencio"}, {500'000, vista, AccionVigia::Nada, ""}}},
        {"silencio, pregunta y plazo vencido",
         true,
         false,
         {{44'999, vista, AccionVigia::Nada, "antes del límite"},
          {45'000, vista, AccionVigia::Preguntar, "límite"},
          {59'999, vista, AccionVigia::Nada, "en plazo"},
          {60'000, vista, AccionVigia::Informar, "plazo vencido"},
          {104'999, vista, AccionVigia::Nada, "el silencio vuelve a contar"},
          {105'000, vista, AccionVigia::Preguntar, ""}}},
        {"en carga espera 120 s",
         true,
         true,
         {{119'999, vista, AccionVigia::Nada, ""}, {120'000, vista, AccionVigia::Preguntar, ""}}},
        {"oculta o minimizada una hora no pregunta al volver",
         true,
         false,
         {{1'000'000, oculta, AccionVigia::Nada, "oculta"},
          {3'600'000, minimizada, AccionVigia::Nada, "minimizada"},
          {3'644'999, vista, AccionVigia::Nada, "vuelve: todo el límite"},
          {3'645'000, vista, AccionVigia::Preguntar, ""}}},
        {"en la página local no pregunta",
         true,
         false,
         {{100'000, local, AccionVigia::Nada, ""}, {200'000, local, AccionVigia::Nada, ""}}},
    };
    for (const auto& g : guiones) {
        // A new watch for each script, so that a pending ping or a moved mark from one script
        // can't reach the next.
        recuperar::Vigia v;
        v.latido_visto = g.latido_visto;
        v.en_carga = g.en_carga;
        for (const auto& p : g.pasos) {
            EXPECT_EQ(recuperar::revisar_vigia(v, p.ahora, p.obs), p.esperada)
                << g.nombre << " @" << p.ahora << " " << p.que;
        }
    }
}

TEST(Vigia, PingDeLaSegundaInstanciaYLatidoQueLoBorra) {
    const recuperar::Observacion vista{true, false, false};
    recuperar::Vigia v;
    v.latido_visto = true;
    // The pending ping carries its own deadline, so this one expires sooner than the watch's 15 s:
    // sent at 10,000, it is reported at 16,000 and not 1 ms earlier. The silence since 0 is still
    // far below 45,000 and plays no part.
    v.ping = recuperar::PingPendiente{10'000, recuperar::kPlazoPingInstanciaMs};
    EXPECT_EQ(recuperar::revisar_vigia(v, 15'999, vista), AccionVigia::Nada);
    EXPECT_EQ(recuperar::revisar_vigia(v, 16'000, vista), AccionVigia::Informar);
    // Reporting must also leave the watch ready for another round. With the ping still pending or
    // the mark still at 0, the next pass could report the same silence again.
    EXPECT_FALSE(v.ping);
    EXPECT_EQ(v.ultimo_latido_ms, 16'000u);

    // A heartbeat 14 s after the watch's ping clears it: nothing is reported.
    recuperar::Vigia w;
    w.latido_visto = true;
    EXPECT_EQ(recuperar::revisar_vigia(w, 45'000, vista), AccionVigia::Preguntar);
    // These two lines do by hand what a heartbeat does to the watch: drop the pending ping and
    // move the mark.
    w.ping.reset();
    w.ultimo_latido_ms = 59'000;
    // The question of 45,000 would have expired at 60,000, so a ping left behind would be reported
    // here. From the heartbeat at 59,000 the new limit is 104,000, which is why 103,999 is still
    // quiet.
    EXPECT_EQ(recuperar::revisar_vigia(w, 61'000, vista), AccionVigia::Nada);
    EXPECT_EQ(recuperar::revisar_vigia(w, 103'999, vista), AccionVigia::Nada);
}

// ---- On the application ------------------------------------------------------------------------

class Recuperar : public Banco {
  protected:
    // The state has to be managed by the application before anything asks for it; `reiniciada`
    // becomes its record of an earlier restart caused by failures.
    void preparar(bool reiniciada = false) {
        construir();
        app->gestionar<recuperar::Estado>(reiniciada);
        ASSERT_TRUE(recuperar::registrar_comando_recargar(*app));
    }
    // "principal" on a conversation of the web origin.
    void principal_en_la_web(std::string ruta = "/t/acme/c/general?hilo=1#x") {
        // The page arrives as an engine event, not as a navigation ordered by the app, so
        // `navegaciones()` is still empty afterwards and holds just what the remedies ask for.
        ventana("principal");
        motor->jugar_pagina("principal", std::string(variante::actual().origen_web) + ruta);
    }
    recuperar::Estado& estado() { return app->estado<recuperar::Estado>(); }
    // A call from "principal" while it shows the web: the grants of the test cover local pages.
    memoria::Llamado recargar(Json args) {
        auto l = motor->jugar_invocacion("principal", "tirk_recargar", std::move(args),
                                         "armazon://localhost/index.html");
        // The executor goes first and the engine second, so that whatever the command's tasks post
        // to the engine has been delivered before the caller looks.
        ejecutor->ejecutar_pendientes();
        motor->vaciar();
        return l;
    }
    // Returns a copy. A missing window gives an empty list, the same as a window that was never
    // sent anywhere.
    std::vector<std::string> navegaciones() {
        auto* v = motor->ventana("principal");
        return v ? v->navegaciones : std::vector<std::string>{};
    }
};

TEST_F(Recuperar, EscalaHastaReiniciarYTrasUnReinicioNoVuelveAReiniciar) {
    for (bool reiniciada : {false, true}) {
        SCOPED_TRACE(reiniciada);
        // Each round needs its own application, and the engine is replaced too: the first round
        // ends in a restart, and a reused engine would still report it when the second round
        // expects none.
        TearDown();
        motor = std::make_shared<memoria::Motor>();
        SetUp();
        preparar(reiniciada);
        principal_en_la_web("/t/acme/c/general");
        // Three failures at minutes 0, 1 and 2 all fit in the ten-minute window and each one
        // returns to the start page. The fourth, further down, is the one that goes over the
        // limit.
        for (int i = 0; i < 3; ++i) {
            recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0}, RazonFallo::SeCayo,
                                       std::nullopt);
            reloj->avanzar(1min);
        }
        ASSERT_EQ(navegaciones().size(), 3u);
        // The route travels percent-encoded inside the `ruta` parameter, every "/" as %2F, so the
        // start page can send the user back to the same conversation.
        EXPECT_EQ(navegaciones()[0],
                  "armazon://localhost/index.html?recarga=1&ruta=%2Ft%2Facme%2Fc%2Fgeneral");
        // Frame, utility and unknown failures neither count nor remedy.
        recuperar::decidir_remedio(*app, {ClaseFallo::Marco, 0}, std::nullopt, std::nullopt);
        // The single warning is the frame failure; counted failures are logged as errors. Had the
        // frame failure counted, it would itself have been the fourth and set off the next remedy.
        EXPECT_EQ(mensajes(log::Nivel::warn, "tirk_lib::recuperar").size(), 1u);

        if (reiniciada) {
            recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0}, RazonFallo::SeCayo,
                                       std::nullopt);
            EXPECT_FALSE(motor->reiniciado());
            EXPECT_NE(mensajes(log::Nivel::error, "tirk_lib::recuperar")
                          .back()
                          .find("remedio: sin más reintentos (ya se reinició)"),
                      std::string::npos);
        } else {
            // The in-memory engine turns the restart into an exception. The mark has to be on disk
            // before that point, because nothing after the restart runs; it holds the clock's time
            // in whole seconds.
            EXPECT_THROW(recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0},
                                                    RazonFallo::SeCayo, std::nullopt),
                         memoria::Reinicio);
            EXPECT_EQ(leer_archivo(carpeta.ruta() / kIdentificador / kArchivoReinicioPorFallo),
                      std::to_string(reloj->unix_s()));
        }
        // In both rounds the fourth failure navigates nowhere: it either restarts the app or is
        // only logged.
        EXPECT_EQ(navegaciones().size(), 3u);
    }
}

TEST_F(Recuperar, LaPrimeraEntradaPodadaDejaVolverAlArranque) {
    preparar();
    principal_en_la_web();
    for (int i = 0; i < 3; ++i) {
        recuperar::decidir_remedio(*app, {ClaseFallo::RenderizadorSinRespuesta, 0},
                                   RazonFallo::SinRespuesta, 0);
        reloj->avanzar(1min);
    }
    // The failures fell at minutes 0, 1 and 2 and the clock stands at 3, so this takes it to 10.
    // The first is then exactly ten minutes old and is pruned; two remain and the new one makes
    // three, still within the limit, so the window goes back to the start page instead of the app
    // restarting.
    reloj->avanzar(7min);  // 10 minutes after the first one
    recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0}, std::nullopt, std::nullopt);
    EXPECT_EQ(navegaciones().size(), 4u);
    EXPECT_FALSE(motor->reiniciado());
}

// The application is built without `preparar`, so no Estado is managed. The decision must leave
// quietly, with no navigation and no log line.
TEST_F(Recuperar, SinEstadoNoHaceNada) {
    construir();
    ventana("principal");
    recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0}, RazonFallo::SeCayo,
                               std::nullopt);
    EXPECT_TRUE(navegaciones().empty());
    EXPECT_TRUE(registros->mensajes().empty());
}

TEST_F(Recuperar, LaTareaPreguntaYLuegoVuelveAlArranque) {
    preparar();
    principal_en_la_web("/t/acme/c/general");
    {
        // The braces release the lock before the executor runs the task, which needs the same
        // watch. The heartbeat has to be marked as seen, or the watch would never ask.
        auto v = estado().vigia.bloquear();
        ASSERT_TRUE(v);
        (*v)->latido_visto = true;
        (*v)->ultimo_latido_ms = estado().ahora_ms();
    }
    ejecutor->lanzar([a = app->debil()] { return recuperar::tarea_recuperar(a); });
    // The stops fall around the two limits of the watch: 44 s, no question yet; 46 s, one ping; 60
    // s, still waiting; 62 s, back at the start page. The spare seconds leave room for the time
    // between passes, so the ping need not go out at exactly 45 s.
    ejecutor->avanzar(44s);
    EXPECT_TRUE(motor->ventana("principal")->eventos_llamados("tirk:ping").empty());
    ejecutor->avanzar(2s);
    auto pings = motor->ventana("principal")->eventos_llamados("tirk:ping");
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].carga, Json::object());
    ejecutor->avanzar(14s);
    EXPECT_TRUE(navegaciones().empty());
    ejecutor->avanzar(2s);
    ASSERT_EQ(navegaciones().size(), 1u);
    EXPECT_EQ(navegaciones()[0],
              "armazon://localhost/index.html?recarga=1&ruta=%2Ft%2Facme%2Fc%2Fgeneral");
    EXPECT_EQ(mensajes(log::Nivel::error, "tirk_lib::recuperar").size(), 1u);

    // While a recreation is under way the passes change nothing.
    estado().recreando = true;
    // The lock is taken and released inside the lambda; held during `avanzar`, it would keep the
    // passes away from the watch. A pass can move this mark, as the hidden-window script shows, so
    // an equal value afterwards tells that they left it alone.
    const auto antes = [&] { return (*estado().vigia.bloquear())->ultimo_latido_ms; }();
    ejecutor->avanzar(10s);
    EXPECT_EQ((*estado().vigia.bloquear())->ultimo_latido_ms, antes);
}

TEST_F(Recuperar, ElFalloDelProcesoLlegaALaDecision) {
    preparar(/*reiniciada=*/true);  // the fourth counted failure only logs
    principal_en_la_web();
    auto v = app->ventana("principal");
    ASSERT_TRUE(v);
    // The listener has to be attached before the failures are played; the info line checked next
    // tells that it was.
    recuperar::escuchar_fallos_proceso(*app, *v);
    EXPECT_EQ(mensajes(log::Nivel::info, "tirk_lib::vigia_windows").size(), 1u);
    // The ending of each text matters: ";" right after the reason shows that an absent exit code
    // leaves no trace, while a code of 0 is a real value and is printed. The sandbox helper has no
    // class of its own and comes out as unknown with its number.
    const std::vector<std::pair<armazon::FalloProceso, std::string>> casos = {
        {{ProcesoWeb::Renderizador, RazonFallo::SeCayo, std::nullopt},
         "«renderizador» del motor web, motivo: se cayó;"},
        {{ProcesoWeb::Renderizador, RazonFallo::SinMemoria, std::nullopt},
         "«renderizador» del motor web, motivo: sin memoria;"},
        {{ProcesoWeb::Renderizador, RazonFallo::Terminado, std::nullopt},
         "«renderizador» del motor web, motivo: terminado;"},
        {{ProcesoWeb::RenderizadorSinRespuesta, RazonFallo::SinRespuesta, 0},
         "«renderizador sin respuesta» del motor web, motivo: sin respuesta, código de "
         "salida 0;"},
        {{ProcesoWeb::AyudanteSandbox, std::nullopt, std::nullopt},
         "«desconocido(5)» del motor web; app"},
    };
    for (const auto& [fallo, texto] : casos) {
        // The failure is only announced here; the decision is taken in queued work, so both queues
        // are drained before the last log line is read.
        motor->jugar_fallo_proceso("principal", fallo);
        ejecutor->ejecutar_pendientes();
        motor->vaciar();
        const auto todos = registros->mensajes();
        ASSERT_FALSE(todos.empty());
        EXPECT_NE(todos.back().find(texto), std::string::npos) << todos.back();
    }
}

// With no window to navigate, going back to the start page fails and the decision moves on to
// recreating the window. The executor is never drained, so the recreation stays pending and its
// flag is still up at the end.
TEST_F(Recuperar, SinVentanaPrincipalVuelveAlArranqueFallaYSeRecrea) {
    preparar();
    recuperar::decidir_remedio(*app, {ClaseFallo::Renderizador, 0}, std::nullopt, std::nullopt);
    const auto avisos = mensajes(log::Nivel::warn, "tirk_lib::recuperar");
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0], "ventana: no se pudo volver al arranque (sin_ventana); se recrea");
    EXPECT_TRUE(estado().recreando.load());
}

// ---- Remedies -----------------------------------------------------------------------------------

TEST(Remedios, DireccionDeRecarga) {
    // The query and fragment of the base are dropped, so repeated reloads don't pile up
    // parameters. The "?" and "=" of the route become %3F and %3D; unencoded, they would blur
    // where the value of `ruta` ends.
    const struct {
        const char* base;
        std::optional<std::string> ruta;
        const char* esperada;
    } casos[] = {
        {"armazon://localhost/index.html", std::nullopt,
         "armazon://localhost/index.html?recarga=1"},
        {"armazon://localhost/index.html?vieja=1#frag", "/t/acme/c/x?hilo=1",
         "armazon://localhost/index.html?recarga=1&ruta=%2Ft%2Facme%2Fc%2Fx%3Fhilo%3D1"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(recuperar::direccion_de_recarga(boost::urls::url(c.base), c.ruta), c.esperada);
    }
    EXPECT_EQ(recuperar::texto_marca(1'700'000'000), "1700000000");
    EXPECT_EQ(recuperar::texto_marca(0), "0");
}

TEST(Remedios, RutaDeLaDireccion) {
    const boost::urls::url origen("https://app.tirk.chat");
    // A route comes out only for a conversation on the given origin. Scheme and host must match,
    // and an explicit :443 is the same origin because it is the default port of https. The query
    // is kept exactly as written, brackets and "|" included, and the fragment is dropped. A page
    // such as /ajustes, or text that is no address, gives nothing instead of an error.
    const struct {
        const char* direccion;
        std::optional<std::string> ruta;
    } casos[] = {
        {"https://app.tirk.chat/t/acme/c/general?hilo=1#mensaje", "/t/acme/c/general?hilo=1"},
        {"https://app.tirk.chat:443/t/acme/c/general", "/t/acme/c/general"},
        {"https://app.tirk.chat/t/acme/c/general?filtro[estado]=abierto&q=a|b#x",
         "/t/acme/c/general?filtro[estado]=abierto&q=a|b"},
        {"https://admin.tirk.chat/t/acme/c/general", std::nullopt},
        {"http://app.tirk.chat/t/acme/c/general", std::nullopt},
        {"armazon://localhost/index.html", std::nullopt},
        {"https://app.tirk.chat/ajustes", std::nullopt},
        {"no es una dirección", std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(recuperar::ruta_de_direccion(c.direccion, origen), c.ruta) << c.direccion;
    }
}

TEST_F(Recuperar, VolverAlArranqueUsaLaDireccionGuardadaYReiniciaElSilencio) {
    preparar();
    principal_en_la_web();
    **estado().direccion_arranque.bloquear() =
        boost::urls::url("armazon://localhost/index.html?primera=1#x");
    {
        auto v = estado().vigia.bloquear();
        (*v)->ping = recuperar::PingPendiente{0, 15'000};
    }
    reloj->avanzar(5s);
    ASSERT_TRUE(recuperar::volver_al_arranque(*app, std::nullopt));
    EXPECT_EQ(navegaciones().back(), "armazon://localhost/index.html?recarga=1");
    // Going back to the start page begins a new wait. If the old ping stayed, the page now loading
    // would be reported at 15,000 for a question put to the previous one. With the loading flag up
    // and the mark at 5,000, the next question is due at 5,000 + 120,000 = 125,000.
    auto v = estado().vigia.bloquear();
    EXPECT_FALSE((*v)->ping);
    EXPECT_TRUE((*v)->en_carga);
    EXPECT_EQ((*v)->ultimo_latido_ms, 5'000u);
}

TEST_F(Recuperar, RecargarPedidoPorLaWeb) {
    preparar();
    principal_en_la_web();
    struct Caso {
        Json args;
        std::optional<recuperar::RecargaPedida> recarga;
        const char* navegacion;
        const char* registro;
    };
    // Bad arguments don't stop the reload, they are just left out: /ajustes is not a conversation,
    // so the address has no `ruta`, and "2.15 rc" is logged as it came but not recorded as a
    // version. The clock never moves, hence the 0 in each record.
    const std::vector<Caso> casos = {
        {{{"ruta", "/t/acme/c/general"}, {"version", "2.15.0"}},
         recuperar::RecargaPedida{0, "2.15.0"},
         "armazon://localhost/index.html?recarga=1&ruta=%2Ft%2Facme%2Fc%2Fgeneral",
         "ventana: recarga pedida por la web (versión nueva: \"2.15.0\")"},
        {{{"ruta", "/ajustes"}, {"version", "2.15 rc"}},
         recuperar::RecargaPedida{0, std::nullopt},
         "armazon://localhost/index.html?recarga=1",
         "ventana: recarga pedida por la web (versión nueva: \"2.15 rc\")"},
        {Json::object(), recuperar::RecargaPedida{0, std::nullopt},
         "armazon://localhost/index.html?recarga=1",
         "ventana: recarga pedida por la web (versión nueva: no)"},
    };
    for (const auto& c : casos) {
        auto l = recargar(c.args);
        EXPECT_EQ(error_de(l), "<éxito>");
        EXPECT_EQ(l.valor(), Json(nullptr));
        ASSERT_FALSE(navegaciones().empty());
        EXPECT_EQ(navegaciones().back(), c.navegacion);
        // The record must outlive the return to the start page, since the log line of a later
        // failure uses it to tell whether a reload came just before.
        EXPECT_EQ((*estado().vigia.bloquear())->recarga, c.recarga);
        EXPECT_EQ(mensajes(log::Nivel::info, "tirk_lib::recuperar").back(), c.registro);
    }
}

TEST_F(Recuperar, RecargarSinVentanaPrincipal) {
    preparar();
    // The caller is another window, but the reload is always for "principal", which doesn't exist
    // here.
    ventana("otra");
    auto l = invocar("otra", "tirk_recargar", Json{{"version", "3.0.0"}});
    EXPECT_EQ(error_de(l), "sin_ventana");
    // The request is recorded and logged before the reload is found impossible.
    EXPECT_EQ((*estado().vigia.bloquear())->recarga, (recuperar::RecargaPedida{0, "3.0.0"}));
}

TEST_F(Recuperar, ReiniciarDejaLaMarca) {
    preparar();
    // The mark is in seconds: 1,700,000,123,456 ms leaves 1700000123, without the last 456 ms.
    reloj->fijar_unix_ms(1'700'000'123'456);
    EXPECT_THROW(recuperar::reiniciar_con_marca(*app), memoria::Reinicio);
    EXPECT_EQ(leer_archivo(carpeta.ruta() / kIdentificador / kArchivoReinicioPorFallo),
              "1700000123");
    EXPECT_TRUE(motor->reiniciado());
    // The data folder it had to make is the user's alone.
    EXPECT_EQ(std::filesystem::status(carpeta.ruta() / kIdentificador).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(Recuperar, DosRecreacionesALaVezReconstruyenUnaVez) {
    preparar();
    principal_en_la_web("/t/acme/c/general");
    // Another window keeps the loop alive while "principal" is gone, as the run-event handler
    // does in the program.
    ventana("otra");
    // Both requests are made before the executor runs anything. The first raises the `recreando`
    // flag and the second must find it up and give way.
    recuperar::lanzar_recreacion(*app, "/t/acme/c/general");
    recuperar::lanzar_recreacion(*app, std::nullopt);
    ejecutor->ejecutar_pendientes();
    motor->vaciar();
    // Recreating takes more than one turn: the old window has to be gone and a short wait has to
    // pass before the new one is built, so the engine is drained on both sides of the wait.
    ejecutor->avanzar(200ms);
    motor->vaciar();
    std::size_t principales = 0;
    for (const auto* v : motor->historial()) {
        if (v->descripcion.etiqueta == "principal") ++principales;
    }
    // The history also keeps closed windows: the original and one rebuilt make 2. A second rebuild
    // would make it 3.
    EXPECT_EQ(principales, 2u);
    EXPECT_FALSE(estado().recreando.load());
    ASSERT_NE(motor->ventana("principal"), nullptr);
    EXPECT_EQ(mensajes(log::Nivel::info, "tirk_lib::recuperar").back(), "ventana: recreada");
}

TEST_F(Recuperar, RecreacionFallidaReiniciaConMarca) {
    preparar();
    // From here on creating a window fails with this text, which must reach the log as the reason
    // for the restart.
    motor->fallar(memoria::PuntoFallo::creacion, "sin gpu");
    EXPECT_THROW(recuperar::recrear_ventana_principal(*app, std::nullopt), memoria::Reinicio);
    // The flag comes down even when the recreation ends in a restart; left up, it would keep the
    // watch passes idle.
    EXPECT_FALSE(estado().recreando.load());
    EXPECT_EQ(mensajes(log::Nivel::error, "tirk_lib::recuperar").back(),
              "ventana: no se pudo recrear (sin gpu); se reinicia la app");
    EXPECT_TRUE(
        std::filesystem::exists(carpeta.ruta() / kIdentificador / kArchivoReinicioPorFallo));
}

}  // namespace
}  // namespace tirk::prueba

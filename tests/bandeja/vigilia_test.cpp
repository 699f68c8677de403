/*
 * Exercises the command by which a page reports whether its session is active, and the state
 * change behind it. The command tests seed the two facts with `fijar`, invoke the command from the
 * window "otra" and read the facts back with `hechos`. The last test skips the command and calls
 * `fijar_actividad` directly, watching the log and the release of a held activity.
 */
#include "nucleo/vigilia.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bandeja/sesion_activa.hpp"
#include "tests/comandos/banco.hpp"

namespace tirk::prueba {
namespace {

class SesionActiva : public Banco {
  protected:
    // The order matters: `construir` makes `app`, the state must be managed before `fijar` can
    // reach it, and the calling window comes last. The caller is "otra", so a test can leave
    // "principal" unopened.
    void SetUp() override {
        Banco::SetUp();
        construir();
        ASSERT_TRUE(app->gestionar<Vigilia>());
        ASSERT_TRUE(registrar_comando_sesion_activa(*app));
        ventana("otra");
    }

    void fijar(bool sesion, bool oculta) {
        // The guard lives to the end of the method, so both facts change under one lock.
        auto d = app->estado<Vigilia>().datos.bloquear_aun_envenenado();
        d->sesion_activa = sesion;
        d->ventana_oculta = oculta;
    }
    std::pair<bool, bool> hechos() {
        auto d = app->estado<Vigilia>().datos.bloquear_aun_envenenado();
        return {d->sesion_activa, d->ventana_oculta};
    }
};

TEST_F(SesionActiva, LoQueNoEsUnBooleanoNoTocaNada) {
    ventana("principal");
    struct Caso {
        const char* argumentos;
        const char* error;  // its beginning
    };
    // A missing "activa" is the argument reader's refusal; a present one of another type, the
    // command's own.
    const Caso casos[] = {
        {R"({"activa":null})", "activa_invalida"}, {R"({"activa":"true"})", "activa_invalida"},
        {R"({"activa":1})", "activa_invalida"},    {R"({"activa":[]})", "activa_invalida"},
        {R"({"activa":{}})", "activa_invalida"},   {"{}", "invalid args `activa`"},
    };
    for (const auto& c : casos) {
        // Both facts start true, so a bad value taken as false would show in the comparison below.
        fijar(true, true);
        auto l = invocar("otra", "tirk_sesion_activa", Json::parse(c.argumentos));
        const std::string error = error_de(l);
        EXPECT_TRUE(error.starts_with(c.error)) << c.argumentos << ": " << error;
        EXPECT_EQ(hechos(), std::make_pair(true, true)) << c.argumentos;
    }
}

TEST_F(SesionActiva, LaVistaDeLaPrincipalAcompanaAlInforme) {
    struct Caso {
        const char* nombre;
        bool con_principal;
        bool oculta;
        bool minimizada;
        bool fallo_consulta;
        bool oculta_antes;
        bool oculta_despues;
    };
    const Caso casos[] = {
        {"sin principal: el hecho de la ventana se queda", false, false, false, false, true, true},
        {"visible y en pantalla", true, false, false, false, true, false},
        {"visible y minimizada", true, false, true, false, false, true},
        {"oculta", true, true, false, false, false, true},
        {"la consulta falla: se queda", true, false, false, true, true, true},
    };
    // The rows share one application and "principal" is not closed between them, so the row
    // without it must come first.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.con_principal) {
            if (!app->ventana("principal")) ventana("principal");
            auto p = app->ventana("principal");
            ASSERT_TRUE(p);
            ASSERT_TRUE(c.oculta ? p->ocultar() : p->mostrar());
            // Minimising carries over to later rows, so a visible row undoes it explicitly.
            if (c.minimizada) {
                ASSERT_TRUE(p->minimizar());
            } else if (!c.oculta) {
                ASSERT_TRUE(p->desminimizar());
            }
            // The empty optional clears a failure set earlier. In the failing row the window is
            // shown and not minimised, so a query that worked would give false; true means the old
            // fact was kept.
            motor->fallar_consulta(
                "principal", armazon::Consulta::Minimizada,
                c.fallo_consulta ? std::optional<std::string>("no") : std::nullopt);
        }
        // The session starts false so that the report's true is visible.
        fijar(false, c.oculta_antes);
        auto l = invocar("otra", "tirk_sesion_activa", Json{{"activa", true}});
        ASSERT_TRUE(l.exito()) << error_de(l);
        EXPECT_EQ(*l.valor(), nullptr);
        EXPECT_EQ(hechos(), std::make_pair(true, c.oculta_despues));
    }
    auto l = invocar("otra", "tirk_sesion_activa", Json{{"activa", false}});
    ASSERT_TRUE(l.exito());
    EXPECT_FALSE(hechos().first);
}

TEST_F(SesionActiva, UnInformeSinCambiosNoDejaLineaYUnEstadoEnvenenadoSeAvisa) {
    fijar(true, false);
    fijar_actividad(app->estado<Vigilia>(), Hecho3::mantener, Hecho3::mantener);
    EXPECT_EQ(hechos(), std::make_pair(true, false));
    EXPECT_TRUE(registros->mensajes().empty());

    bool soltada = false;
    // The callback runs when the activity is released, which is how the test sees it happen.
    app->estado<Vigilia>().datos.bloquear_aun_envenenado()->actividad =
        ActividadRetenida{[&] { soltada = true; }};
    // The session stays active; hiding the window is enough to release the activity.
    fijar_actividad(app->estado<Vigilia>(), Hecho3::mantener, Hecho3::si);
    EXPECT_TRUE(soltada);
    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{"vigilia: actividad soltada"});
    registros->limpiar();

    app->estado<Vigilia>().datos.envenenar_para_prueba();
    fijar_actividad(app->estado<Vigilia>(), Hecho3::no, Hecho3::no);
    // These are the values left by the previous step: on a poisoned state neither `no` is applied.
    EXPECT_EQ(hechos(), std::make_pair(true, true));
    EXPECT_EQ(registros->mensajes(),
              std::vector<std::string>{"vigilia: estado envenenado; no se cambia la actividad"});
}

}  // namespace
}  // namespace tirk::prueba

/*
 * Sends menu events to manejar_evento_menu and checks what reaches the main window, the stored
 * settings and the log. Ids under "tirk:" are passed to the page as an event, while ids under
 * "app:" are carried out natively: zoom, reload and full screen. The bench supplies an in-memory
 * engine whose requests and queries can be made to fail, so each failure can be matched with its
 * warning. A separate table test covers the choice of the next zoom level.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/fallo.hpp"
#include "menus/menu.hpp"
#include "tests/ventanas/banco.hpp"

namespace tirk::prueba {
namespace {

// The current value is first snapped to the nearest level and then moved one step. 1.2 snaps to
// 1.25, giving 1.5 and 1.1. 1.625 lies halfway between 1.5 and 1.75 and takes the lower, giving
// 1.75 and 1.25. 3.0 and 0.1 snap to the ends, 2.0 and 0.5, where a step outwards changes nothing.
TEST(PasoZoom, SeAcercaAlNivelMasProximoYSeQuedaEnLaTabla) {
    struct Caso {
        double actual;
        double mas;
        double menos;
    };
    const std::vector<Caso> casos{
        {1.0, 1.1, 0.9},     {2.0, 2.0, 1.75}, {0.5, 0.67, 0.5}, {1.2, 1.5, 1.1},
        {1.625, 1.75, 1.25}, {3.0, 2.0, 1.75}, {0.1, 0.67, 0.5},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(paso_zoom(c.actual, 1), c.mas) << c.actual;
        EXPECT_EQ(paso_zoom(c.actual, -1), c.menos) << c.actual;
    }
}

class EventosMenu : public Banco {
  protected:
    void elegir(std::string id) { manejar_evento_menu(*app, armazon::EventoMenu{std::move(id)}); }
    double zoom_guardado() {
        return app->estado<EstadoAjustes>().ajustes.bloquear_aun_envenenado()->zoom;
    }
    std::vector<std::string> avisos() const { return mensajes(log::Nivel::warn, kObjetivoMenu); }
};

TEST_F(EventosMenu, LosIdsDeLaPaginaVanAPrincipalTrasTraerlaAlFrente) {
    construir();
    ventana("principal");
    // Hidden on purpose: the visibility check at the end then proves that the handler showed the
    // window.
    motor->ventana("principal")->visible = false;
    // The empty name stands for the bare id "tirk:", which is still forwarded, with an empty
    // action.
    for (const std::string nombre : {"buscar", ""}) {
        elegir("tirk:" + nombre);
        const auto& [etiqueta, evento] = motor->eventos().back();
        EXPECT_EQ(etiqueta, "principal");
        EXPECT_EQ(evento.nombre, "tirk:menu");
        EXPECT_EQ(evento.carga, (Json{{"accion", nombre}}));
    }
    EXPECT_TRUE(motor->ventana("principal")->visible);
    EXPECT_TRUE(avisos().empty());
}

TEST_F(EventosMenu, NombresDesconocidosYOtrosIds) {
    construir();
    elegir("app:zoom");  // no main window: nothing at all
    elegir("otro:acercar");
    elegir("tirk");
    EXPECT_TRUE(avisos().empty());
    ventana("principal");
    elegir("app:zoom");
    // "recargar" is a known name, but the prefix is wrong, so the id is dropped without a warning
    // and the reload count stays at 0. The unknown name under the right prefix does warn.
    elegir("ap:recargar");
    EXPECT_EQ(avisos(), std::vector<std::string>{"elemento de menú desconocido: zoom"});
    EXPECT_EQ(motor->ventana("principal")->recargas, 0U);
}

TEST_F(EventosMenu, ElZoomSeGuardaYSeAplica) {
    Ajustes ajustes;
    // 1.2 is not a level: it counts as 1.25, which is why the first step in gives 1.5.
    ajustes.zoom = 1.2;
    construir(true, ajustes);
    ventana("principal");
    const std::vector<std::pair<std::string, double>> pasos{
        {"app:acercar", 1.5}, {"app:acercar", 1.75}, {"app:alejar", 1.5}, {"app:tamano-real", 1.0}};
    for (const auto& [id, esperado] : pasos) {
        elegir(id);
        EXPECT_EQ(zoom_guardado(), esperado) << id;
        EXPECT_EQ(motor->ventana("principal")->zoom, esperado) << id;
        // The file is read back after each step, so state, window and disk must agree each time
        // and not just at the end.
        auto leido = analizar_ajustes(leer_archivo(archivo_ajustes()));
        ASSERT_TRUE(leido);
        EXPECT_EQ(leido->zoom, esperado) << id;
    }
    EXPECT_TRUE(avisos().empty());
}

TEST_F(EventosMenu, SiNoSePuedeGuardarNiAplicarElZoomQuedaEnMemoria) {
    construir(false);
    ventana("principal");
    // The failure stays in force for both steps. Applying comes first and saving is still tried
    // after it fails, hence two warnings per step in that order. The value moves on in memory
    // regardless: 1.0, 1.1, 1.25.
    motor->fallar_peticion<armazon::peticion::Zoom>("principal", "sin vista");
    elegir("app:acercar");
    elegir("app:acercar");
    EXPECT_EQ(zoom_guardado(), 1.25);
    EXPECT_EQ(avisos(), (std::vector<std::string>{
                            "no se pudo aplicar el zoom: sin vista",
                            "no se pudo guardar el zoom: sin_carpeta_de_ajustes",
                            "no se pudo aplicar el zoom: sin vista",
                            "no se pudo guardar el zoom: sin_carpeta_de_ajustes",
                        }));
}

TEST_F(EventosMenu, RecargaYPantallaCompleta) {
    construir();
    ventana("principal");
    auto* v = motor->ventana("principal");
    elegir("app:recargar");
    EXPECT_EQ(v->recargas, 1U);
    elegir("app:pantalla-completa");
    EXPECT_TRUE(v->pantalla_completa);
    elegir("app:pantalla-completa");
    EXPECT_FALSE(v->pantalla_completa);
    // An unknown state turns full screen on.
    motor->fallar_consulta("principal", armazon::Consulta::PantallaCompleta, "sin estado");
    // Full screen is really on here. A toggle that knew the state would turn it off, so finding it
    // still on shows that the handler asked for full screen.
    v->pantalla_completa = true;
    elegir("app:pantalla-completa");
    EXPECT_TRUE(v->pantalla_completa);
    motor->fallar_peticion<armazon::peticion::Recargar>("principal", "caída");
    motor->fallar_peticion<armazon::peticion::PantallaCompleta>("principal", "no");
    elegir("app:recargar");
    elegir("app:pantalla-completa");
    EXPECT_EQ(avisos(), (std::vector<std::string>{"no se pudo recargar: caída",
                                                  "no se pudo cambiar la pantalla completa: no"}));
}

TEST_F(EventosMenu, UnosAjustesEnvenenadosSonUnFalloFatal) {
    construir();
    ventana("principal");
    // Unlike zoom_guardado, which reads through the poisoning, the handler must stop: the first
    // zoom step throws instead of working on settings left half changed.
    app->estado<EstadoAjustes>().ajustes.envenenar_para_prueba();
    try {
        elegir("app:acercar");
        FAIL() << "sin fallo fatal";
    } catch (const DesenrolleFatal& f) {
        EXPECT_EQ(f.mensaje(), "ajustes envenenados");
    }
}

}  // namespace
}  // namespace tirk::prueba

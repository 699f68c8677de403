// Menus and the tray on the headless back end: accelerators, redraws of items already shown,
// and menu events reaching every handler.

#include "plataforma/armazon/menu.hpp"

#include <gtest/gtest.h>

#include "plataforma/armazon/app.hpp"
#include "plataforma/memoria/motor.hpp"

namespace tirk::armazon {
namespace {

// Each row goes through analizar_acelerador, and the parsed key is compared in its normalised
// name: "n" becomes "N", "=" becomes "Equal" and "1" becomes "Digit1", so different spellings of
// one key compare equal.
TEST(Acelerador, GramaticaDeLosMenus) {
    // The defaults let a rejected row give just its text and false; the loop never reads the other
    // fields for it.
    struct Caso {
        const char* texto;
        bool valido;
        bool control = false;
        bool alt = false;
        bool mayusculas = false;
        const char* tecla = "";
    } casos[] = {
        {"CmdOrCtrl+N", true, true, false, false, "N"},
        {"CmdOrCtrl+Shift+n", true, true, false, true, "N"},
        {"CmdOrCtrl+Comma", true, true, false, false, "Comma"},
        {"CmdOrCtrl+=", true, true, false, false, "Equal"},
        {"CmdOrCtrl+Minus", true, true, false, false, "Minus"},
        {"CmdOrCtrl+Digit0", true, true, false, false, "Digit0"},
        {"CmdOrCtrl+1", true, true, false, false, "Digit1"},
        {"Alt+F11", true, false, true, false, "F11"},
        {"F11", true, false, false, false, "F11"},
        {"CmdOrCtrl+BracketLeft", true, true, false, false, "BracketLeft"},
        {"Alt+ArrowUp", true, false, true, false, "ArrowUp"},
        {"CmdOrCtrl+Slash", true, true, false, false, "Slash"},
        {"Shift++", true, false, false, true, "Plus"},
        {"", false},
        {"CmdOrCtrl+", false},
        {"Hyper+N", false},
        {"CmdOrCtrl+NN", false},
        {"F0", false},
        {"F25", false},
        {"CmdOrCtrl+N+M", false},
    };
    for (const auto& c : casos) {
        auto a = analizar_acelerador(c.texto);
        // Validity is asserted first, so the skip below drops rows that were rightly refused and
        // the later lines can dereference the result.
        ASSERT_EQ(a.has_value(), c.valido) << c.texto;
        if (!a) continue;
        EXPECT_EQ(a->control, c.control) << c.texto;
        EXPECT_EQ(a->alt, c.alt) << c.texto;
        EXPECT_EQ(a->mayusculas, c.mayusculas) << c.texto;
        EXPECT_EQ(a->tecla, c.tecla) << c.texto;
    }
    // An item keeps going without the accelerator it could not understand.
    EXPECT_FALSE(ElementoMenu::normal("x", "X", true, "Hyper+N").acelerador());
}

// Gives each test its own in-memory engine and an App built on it. The test keeps a share of the
// engine, so it can inject failures, play events and count redraws behind the App's back.
class Menus : public ::testing::Test {
  protected:
    void SetUp() override {
        auto r = Constructor().construir(Contexto{}, motor);
        // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
        // app without checking it.
        ASSERT_TRUE(r);
        app = *r;
        motor->arrancar();
    }
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<App> app;
};

// Item handles share state with the menu that holds them: changes made through salir and archivo
// show up in barra, and count as redraws once barra is set on the app.
TEST_F(Menus, UnCambioSoloSeRedibujaCuandoElMenuEstaPuesto) {
    auto salir = ElementoMenu::normal("salir", "Salir", true);
    auto archivo = ElementoMenu::submenu("Archivo", true);
    ASSERT_TRUE(archivo.agregar(salir));
    auto barra = Menu::con_elementos({archivo});
    ASSERT_TRUE(barra);

    ASSERT_TRUE(salir.fijar_texto("Cerrar"));
    // The bar is not yet on the app, so the new text is stored but nothing is redrawn.
    EXPECT_EQ(motor->cambios_de_menu(), 0u);

    ASSERT_TRUE(app->fijar_menu(*barra));
    ASSERT_TRUE(app->menu().has_value());
    EXPECT_TRUE(app->menu()->mismo(*barra));
    ASSERT_TRUE(salir.fijar_activo(false));
    auto nuevo = ElementoMenu::marcable("oscuro", "Oscuro", true, false);
    ASSERT_TRUE(archivo.insertar(nuevo, 0));
    // An item added to a shown menu is shown too: its own changes are redrawn.
    ASSERT_TRUE(nuevo.fijar_marcado(true));
    // One redraw each for disabling salir, inserting nuevo and checking nuevo; setting the menu
    // itself adds none.
    EXPECT_EQ(motor->cambios_de_menu(), 3u);

    // The search descends into submenus, since salir sits inside archivo and not directly in the
    // bar.
    auto hallado = barra->buscar("salir");
    ASSERT_TRUE(hallado);
    EXPECT_EQ(hallado->texto(), "Cerrar");
    EXPECT_FALSE(hallado->activo());
    EXPECT_EQ(archivo.hijos().front().id(), "oscuro");

    EXPECT_FALSE(salir.fijar_marcado(true));  // not a checkable item
    // archivo holds two children by now, so position 9 is past the end and is refused rather than
    // clamped.
    EXPECT_FALSE(archivo.insertar(ElementoMenu::separador(), 9));
    EXPECT_FALSE(archivo.agregar(salir));  // already there
    EXPECT_FALSE(barra->quitar(ElementoMenu::separador()));
}

// An injected engine failure must come back with its own text and leave the app without a menu,
// not with one that was never shown.
TEST_F(Menus, UnMenuQueNoSePuedePonerNoSeQueda) {
    motor->fallar(memoria::PuntoFallo::menu, "sin barra");
    auto r = app->fijar_menu(Menu());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin barra");
    EXPECT_FALSE(app->menu().has_value());
}

TEST_F(Menus, LosEventosDeMenuLleganATodosLosManejadoresYLaBandejaALoSuyo) {
    std::vector<std::string> vistos;
    app->al_evento_menu([&](App&, const EventoMenu& e) { vistos.push_back("barra:" + e.id); });
    auto subidas = ElementoMenu::normal("subidas", "Subiendo…", false);
    auto menu = Menu::con_elementos({ElementoMenu::normal("salir", "Salir", true)});
    ASSERT_TRUE(menu);
    auto bandeja =
        ConstructorBandeja("tirk")
            .tooltip("Tirk")
            .menu(*menu)
            .al_evento_menu([&](App&, const EventoMenu& e) { vistos.push_back("bandeja:" + e.id); })
            .al_evento_icono(
                [&](App&, const EventoBandeja& e) { vistos.push_back("icono:" + e.id); })
            .construir(*app);
    ASSERT_TRUE(bandeja);
    // The first tray still holds the id "tirk", so a second one under it is refused.
    EXPECT_FALSE(ConstructorBandeja("tirk").construir(*app));

    motor->jugar_menu("salir");
    motor->jugar_bandeja("tirk", EventoBandeja{});
    // One menu event reaches the app's handler and then the tray's; the icon event goes to the
    // tray's own handler, with the id it was played on.
    EXPECT_EQ(vistos, (std::vector<std::string>{"barra:salir", "bandeja:salir", "icono:tirk"}));

    auto hallada = app->bandeja_por_id("tirk");
    ASSERT_TRUE(hallada);
    ASSERT_TRUE(hallada->fijar_tooltip("Tirk · 2 subidas"));
    ASSERT_TRUE(hallada->fijar_menu_con_clic_izquierdo(false));
    EXPECT_EQ(motor->bandeja("tirk")->descripcion.tooltip, "Tirk · 2 subidas");
    EXPECT_FALSE(motor->bandeja("tirk")->descripcion.menu_con_clic_izquierdo);

    ASSERT_TRUE(hallada->menu()->insertar(subidas, 0));
    // A tray's menu counts as shown, so inserting redraws it; the tooltip and click changes above
    // did not add to this count.
    EXPECT_EQ(motor->cambios_de_menu(), 1u);
    ASSERT_TRUE(hallada->menu()->quitar(subidas));
    EXPECT_EQ(motor->cambios_de_menu(), 2u);

    motor->fallar(memoria::PuntoFallo::bandeja, "sin área de notificación");
    EXPECT_EQ(hallada->fijar_tooltip("x").error(), "sin área de notificación");
    // A refused change leaves the previous tooltip in the engine's description.
    EXPECT_EQ(motor->bandeja("tirk")->descripcion.tooltip, "Tirk · 2 subidas");
    EXPECT_FALSE(app->bandeja_por_id("otra"));
}

}  // namespace
}  // namespace tirk::armazon

/*
 * Builds the native menu bar through construir_menu_con and checks that it follows the model for a
 * language and two flags, and that a refused item is retried before the build gives up. The bar is
 * flattened to text lines, so order, ids, labels and accelerators are compared together. A factory
 * that refuses chosen ids drives the retry path, and the log is captured around each test so that
 * warnings can be compared as well.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "comun/log.hpp"
#include "menus/menu.hpp"

namespace tirk {
namespace {

using armazon::ElementoMenu;
using armazon::TipoElemento;

// One line per native item, in order: what a user would see and what an event would carry.
std::vector<std::string> describir(const armazon::Menu& barra) {
    std::vector<std::string> r;
    for (const auto& sub : barra.elementos()) {
        r.push_back("[" + sub.texto() + "]");
        for (const auto& e : sub.hijos()) {
            std::string linea;
            switch (e.tipo()) {
                case TipoElemento::Separador:
                    linea = "---";
                    break;
                case TipoElemento::Predefinido:
                    // The type is printed as its number, so the expected lines depend on the
                    // enumerator values: 0 in the About line, 1 in the Quit line.
                    linea = "predefinido " + std::to_string(int(*e.predefinido_tipo())) + " " +
                            e.texto() + " " + e.version().value_or("-");
                    break;
                default:
                    linea = e.id() + " " + e.texto() + " " +
                            (e.acelerador() ? e.acelerador()->texto : std::string("-"));
            }
            r.push_back(linea);
        }
    }
    return r;
}

// Refuses the creation of chosen normal items a number of times.
class FabricaQueRechaza : public FabricaMenu {
  public:
    std::map<std::string, int> rechazos;
    std::vector<std::string> intentos;

    armazon::Res<ElementoMenu> normal(std::string id, std::string texto,
                                      std::optional<std::string> atajo) override {
        // Recorded before the refusal is decided, so refused attempts are listed too.
        intentos.push_back(id + (atajo ? " con atajo" : " sin atajo"));
        if (auto it = rechazos.find(id); it != rechazos.end() && it->second > 0) {
            // Each refusal uses up one count: with 1 the first call fails and the retry reaches
            // the base factory; with 2 the retry fails as well.
            --it->second;
            return std::unexpected(std::string("rechazado"));
        }
        return FabricaMenu::normal(std::move(id), std::move(texto), std::move(atajo));
    }
};

class ConstructorMenu : public ::testing::Test {
  protected:
    void SetUp() override { registros = log::capturar_para_prueba(); }
    void TearDown() override { log::restablecer_para_prueba(); }
    std::vector<std::string> avisos() const {
        std::vector<std::string> r;
        for (const auto& g : registros->registros()) {
            // Filters by target and not by level, so a record of any level under this target would
            // break a test that expects no warnings.
            if (g.objetivo == kObjetivoMenu) r.push_back(g.mensaje);
        }
        return r;
    }
    std::shared_ptr<log::RegistradorMemoria> registros;
};

TEST_F(ConstructorMenu, LaBarraSigueAlModeloYDosConstruccionesSonIguales) {
    FabricaMenu fabrica;
    auto a = construir_menu_con(fabrica, 0, false, false);
    auto b = construir_menu_con(fabrica, 0, false, false);
    ASSERT_TRUE(a && b);
    const auto lineas = describir(*a);
    EXPECT_EQ(lineas, describir(*b));
    EXPECT_FALSE(a->mismo(*b));
    ASSERT_EQ(a->elementos().size(), 5U);
    EXPECT_EQ(lineas.front(), "[Archivo]");
    EXPECT_EQ(lineas[1], "tirk:nuevo-mensaje Nuevo mensaje CmdOrCtrl+N");
    EXPECT_EQ(lineas[5], "predefinido 1 Salir de Tirk -");
    EXPECT_EQ(lineas.back(), "predefinido 0 Acerca de Tirk 0.42.0");
    EXPECT_TRUE(avisos().empty());

    auto web = construir_menu_con(fabrica, 1, true, true);
    ASSERT_TRUE(web);
    // With the last flag set, About is a normal item with an id; in the bars above it is a
    // predefined one that carries the version.
    EXPECT_EQ(describir(*web).back(), "tirk:acerca About Tirk -");
    EXPECT_EQ(web->elementos()[0].hijos().size(), 6U);
}

TEST_F(ConstructorMenu, UnAtajoQueElArmazonNoEntiendeDaElElementoSinAtajoYSinAviso) {
    FabricaMenu fabrica;
    auto e = fabrica.normal("tirk:x", "X", "CmdOrCtrl+Nada");
    ASSERT_TRUE(e);
    // The factory drops the unreadable shortcut itself and the call succeeds at once, so the retry
    // path, which logs, is not involved.
    EXPECT_FALSE(e->acelerador());
    EXPECT_TRUE(avisos().empty());
}

TEST_F(ConstructorMenu, UnRechazoSeAvisaYSeReintentaSinAtajo) {
    FabricaQueRechaza fabrica;
    // The admin flag below puts tirk:administrar in the bar. That item has no shortcut, so its
    // warning says None and its retry repeats the same request.
    fabrica.rechazos = {{"tirk:buscar", 1}, {"tirk:administrar", 1}};
    auto barra = construir_menu_con(fabrica, 0, true, false);
    ASSERT_TRUE(barra) << barra.error();
    EXPECT_EQ(avisos(),
              (std::vector<std::string>{
                  "acelerador None rechazado para tirk:administrar: rechazado",
                  "acelerador Some(\"CmdOrCtrl+K\") rechazado para tirk:buscar: rechazado",
              }));
    auto buscar = barra->buscar("tirk:buscar");
    ASSERT_TRUE(buscar);
    EXPECT_FALSE(buscar->acelerador());
    EXPECT_EQ(buscar->texto(), "Buscar");
}

TEST_F(ConstructorMenu, UnSegundoRechazoTerminaLaConstruccion) {
    FabricaQueRechaza fabrica;
    fabrica.rechazos = {{"tirk:buscar", 2}};
    auto barra = construir_menu_con(fabrica, 0, false, false);
    ASSERT_FALSE(barra);
    EXPECT_EQ(barra.error(), "rechazado");
    // Nothing after the refused item is attempted.
    ASSERT_GE(fabrica.intentos.size(), 2U);
    EXPECT_EQ(fabrica.intentos.back(), "tirk:buscar sin atajo");
    // The first refusal is logged; the second is not, and comes back as the error of the whole
    // build.
    EXPECT_EQ(avisos().size(), 1U);
}

}  // namespace
}  // namespace tirk

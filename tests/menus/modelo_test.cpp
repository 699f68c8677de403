/*
 * Checks the menu model and its labels as plain data, with no native menu involved. modelo_menu
 * turns a language and two flags into five submenus, and texto_menu supplies a label for a
 * language and an id, filling in the placeholders. The tests fix positions, ids, shortcuts and
 * exact spellings, so moving an entry or rewording a label shows up here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "comun/log.hpp"
#include "menus/menu.hpp"

namespace tirk {
namespace {

// Both "at" and "get" throw on a bad index or on another kind of item, so a shifted entry fails
// the test instead of reading the wrong memory.
const ItemNormal& normal_en(const SubmenuModelo& s, std::size_t i) {
    return std::get<ItemNormal>(s.items.at(i));
}

TEST(ModeloMenu, CuentaLasEntradasDeCadaSubmenuSegunLasBanderas) {
    for (bool admin : {false, true}) {
        for (bool acerca : {false, true}) {
            SCOPED_TRACE(testing::Message() << "admin " << admin << " acerca " << acerca);
            const auto m = modelo_menu(0, admin, acerca);
            ASSERT_EQ(m.size(), 5U);
            // The admin flag adds one entry to the first submenu. The other flag leaves the counts
            // alone: it changes the kind of the last entry of the last submenu, from predefined to
            // normal.
            const std::vector<std::size_t> cuentas{admin ? 6U : 5U, 9, 7, 26, 3};
            for (std::size_t i = 0; i < m.size(); ++i) EXPECT_EQ(m[i].items.size(), cuentas[i]);
            if (admin) {
                EXPECT_EQ(normal_en(m[0], 3).id, "tirk:administrar");
            }
            const auto& ultimo = m[4].items.back();
            if (acerca) {
                EXPECT_EQ(ultimo, ItemMenu(ItemNormal{"tirk:acerca", "Acerca de Tirk", {}}));
            } else {
                EXPECT_EQ(ultimo,
                          ItemMenu(ItemPredefinido{"Acerca de Tirk", TipoPredefinido::AcercaDe}));
            }
        }
    }
}

TEST(ModeloMenu, IdsYAtajosDelSubmenuIr) {
    const auto m = modelo_menu(1, false, false);
    const auto& ir = m[3];
    // The nine organisations close the submenu: number n sits at index 16 + n, so 1 is at 17 and 9
    // at 25, the last of the 26 entries.
    EXPECT_EQ(normal_en(ir, 17),
              (ItemNormal{"tirk:organizacion-1", "Organization 1", "CmdOrCtrl+Alt+1"}));
    EXPECT_EQ(normal_en(ir, 25),
              (ItemNormal{"tirk:organizacion-9", "Organization 9", "CmdOrCtrl+Alt+9"}));
    EXPECT_EQ(normal_en(ir, 8), (ItemNormal{"tirk:modulo-2", "DMs", "CmdOrCtrl+2"}));
    EXPECT_EQ(normal_en(modelo_menu(0, false, false)[3], 17).texto, "Organización 1");
    EXPECT_EQ(normal_en(m[2], 2), (ItemNormal{"app:acercar", "Zoom In", "CmdOrCtrl+Equal"}));
    EXPECT_EQ(normal_en(m[2], 6),
              (ItemNormal{"app:pantalla-completa", "Enter Full Screen", "F11"}));
}

// Fixes the language numbers as well as the words: 0 is Spanish, 1 English and 4 German.
TEST(ModeloMenu, TitulosPorIdioma) {
    const std::vector<std::pair<std::uint8_t, std::vector<std::string>>> casos{
        {0, {"Archivo", "Edición", "Ver", "Ir", "Ayuda"}},
        {1, {"File", "Edit", "View", "Go", "Help"}},
        {4, {"Ablage", "Bearbeiten", "Darstellung", "Gehe zu", "Hilfe"}},
    };
    for (const auto& [idioma, titulos] : casos) {
        std::vector<std::string> vistos;
        for (const auto& s : modelo_menu(idioma, false, false)) vistos.push_back(s.titulo);
        EXPECT_EQ(vistos, titulos) << int(idioma);
    }
}

TEST(TextoMenu, EtiquetasQueSeEscribenMalConFacilidad) {
    struct Caso {
        std::uint8_t idioma;
        const char* id;
        const char* texto;
    };
    // Spacing and characters count: the German labels have a space before the ellipsis and the
    // English one has none, and the French one uses a typographic apostrophe. "{n}" stays as it is
    // when no value is given for it.
    const std::vector<Caso> casos{
        {0, "salir", "Salir de Tirk"},
        {1, "salir", "Quit Tirk"},
        {4, "salir", "Tirk beenden"},
        {4, "configuracion", "Einstellungen \u2026"},
        {4, "administrar", "Organisation verwalten \u2026"},
        {1, "configuracion", "Preferences\u2026"},
        {3, "administrar", "G\u00e9rer l\u2019organisation\u2026"},
        {3, "modulo_dms", "MP"},
        {2, "modulo_dms", "DMs"},
        {3, "minimizar", "Placer dans le Dock"},
        {4, "ocultar", "Tirk ausblenden"},
        {2, "atajos", "Atalhos de Teclado"},
        {0, "organizacion", "Organizaci\u00f3n {n}"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(texto_menu(c.idioma, c.id), c.texto) << int(c.idioma) << " " << c.id;
    }
}

TEST(TextoMenu, SinEtiquetaCaeEnElEspanolYLuegoEnElId) {
    // Language 7 has no labels, so the Spanish one is used, with the brand given by the caller.
    EXPECT_EQ(texto_menu(7, "salir", {{"marca", "X"}}), "Salir de X");
    // An id without a label is itself the text, and its placeholder is still filled, here with the
    // default brand.
    EXPECT_EQ(texto_menu(1, "no-existe {marca}"), "no-existe Tirk");
    // The replacement is not searched again.
    EXPECT_EQ(texto_menu(1, "{marca}{marca}", {{"marca", "{marca}"}}), "{marca}{marca}");
}

}  // namespace
}  // namespace tirk

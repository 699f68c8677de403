/*
 * Turns the menu model into native menu objects. construir_menu_con walks the submenus that
 * modelo_menu gives for the language and the two flags, and has every object made and attached by
 * the FabricaMenu it receives. Each submenu is filled before it is moved into the bar. The first
 * error ends the build and is returned, except for a refused accelerator, which costs the item
 * only its shortcut.
 */
#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "comun/log.hpp"
#include "menus/menu.hpp"

namespace tirk {

namespace {

using armazon::ElementoMenu;
using armazon::Res;

// The accelerator as the warning names it: None, or Some("CmdOrCtrl+N").
std::string en_depuracion(const std::optional<std::string>& atajo) {
    return atajo ? fmt::format("Some(\"{}\")", *atajo) : std::string("None");
}

// Picks the factory call by the type the variant holds; whatever is neither a normal nor a
// predefined item becomes a separator.
Res<ElementoMenu> crear(FabricaMenu& fabrica, const ItemMenu& item) {
    return std::visit(
        [&](const auto& i) -> Res<ElementoMenu> {
            using T = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<T, ItemNormal>) {
                // The item is const, so the id and text are copied into the call and remain intact
                // for the second attempt.
                auto e = fabrica.normal(i.id, i.texto, i.atajo);
                if (e) return e;
                log::warn(kObjetivoMenu, "acelerador {} rechazado para {}: {}",
                          en_depuracion(i.atajo), i.id, e.error());
                // Retried without the shortcut whatever the first error was, so a bad
                // "CmdOrCtrl+N" does not cost the user the whole menu. An error here is final.
                return fabrica.normal(i.id, i.texto, std::nullopt);
            } else if constexpr (std::is_same_v<T, ItemPredefinido>) {
                return fabrica.predefinido(i.tipo, i.texto);
            } else {
                return fabrica.separador();
            }
        },
        item);
}

}  // namespace

Res<armazon::Menu> FabricaMenu::barra() { return armazon::Menu(); }

Res<ElementoMenu> FabricaMenu::submenu(std::string texto) {
    return ElementoMenu::submenu(std::move(texto), true);
}

Res<ElementoMenu> FabricaMenu::normal(std::string id, std::string texto,
                                      std::optional<std::string> atajo) {
    return ElementoMenu::normal(std::move(id), std::move(texto), true, std::move(atajo));
}

Res<ElementoMenu> FabricaMenu::predefinido(TipoPredefinido tipo, std::string texto) {
    std::optional<std::string> version;
    // Only the About item carries the program's version; the other predefined items get none.
    if (tipo == TipoPredefinido::AcercaDe) version = std::string(kVersion);
    return ElementoMenu::predefinido(tipo, std::move(texto), std::move(version));
}

Res<ElementoMenu> FabricaMenu::separador() { return ElementoMenu::separador(); }

armazon::Hecho FabricaMenu::agregar(ElementoMenu& submenu, ElementoMenu item) {
    return submenu.agregar(std::move(item));
}

armazon::Hecho FabricaMenu::agregar(armazon::Menu& barra, ElementoMenu submenu) {
    return barra.agregar(std::move(submenu));
}

Res<armazon::Menu> construir_menu_con(FabricaMenu& fabrica, std::uint8_t idioma,
                                      bool mostrar_administrar, bool acerca_en_web) {
    auto barra = fabrica.barra();
    if (!barra) return barra;
    for (const auto& sub : modelo_menu(idioma, mostrar_administrar, acerca_en_web)) {
        auto submenu = fabrica.submenu(sub.titulo);
        if (!submenu) return std::unexpected(submenu.error());
        for (const auto& item : sub.items) {
            auto e = crear(fabrica, item);
            if (!e) return std::unexpected(e.error());
            if (auto r = fabrica.agregar(*submenu, std::move(*e)); !r) {
                return std::unexpected(r.error());
            }
        }
        // The submenu is moved away here, so its items must all have been added by now.
        if (auto r = fabrica.agregar(*barra, std::move(*submenu)); !r) {
            return std::unexpected(r.error());
        }
    }
    return barra;
}

// Builds with the plain factory; the app is not used.
Res<armazon::Menu> construir_menu_nativo(const armazon::App& /*app*/, std::uint8_t idioma,
                                         bool mostrar_administrar, bool acerca_en_web) {
    FabricaMenu fabrica;
    return construir_menu_con(fabrica, idioma, mostrar_administrar, acerca_en_web);
}

}  // namespace tirk

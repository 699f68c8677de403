#pragma once

// The application's native menu bar. A fixed model (five submenus, labels in five languages)
// is built anew at every build; the builder turns it into the shell's menus, and the handler
// acts on the id of the chosen item: "tirk:" ids go to the page, "app:" ids are carried out
// here on the main window (zoom, reload, full screen).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comun/idioma.hpp"
#include "comun/marca.hpp"
#include "plataforma/armazon/app.hpp"

namespace tirk {

inline constexpr std::string_view kObjetivoMenu = "tirk_lib::menu";

using TipoPredefinido = armazon::Predefinido;

struct ItemNormal {
    std::string id;  // "tirk:" or "app:" then a name
    std::string texto;
    std::optional<std::string> atajo;
    friend bool operator==(const ItemNormal&, const ItemNormal&) = default;
};
struct ItemPredefinido {
    std::string texto;
    TipoPredefinido tipo;
    friend bool operator==(const ItemPredefinido&, const ItemPredefinido&) = default;
};
struct Separador {
    friend bool operator==(const Separador&, const Separador&) = default;
};
using ItemMenu = std::variant<ItemNormal, ItemPredefinido, Separador>;

struct SubmenuModelo {
    std::string titulo;
    std::vector<ItemMenu> items;
    friend bool operator==(const SubmenuModelo&, const SubmenuModelo&) = default;
};
using ModeloMenu = std::vector<SubmenuModelo>;

// The label of `id` in the language (0 es, 1 en, 2 pt, 3 fr, 4 de), else in Spanish, else the
// id itself; its placeholders filled as `rellenar_plantilla` fills them.
[[nodiscard]] std::string texto_menu(std::uint8_t idioma, std::string_view id,
                                     std::initializer_list<Hueco> huecos = {});
[[nodiscard]] ModeloMenu modelo_menu(std::uint8_t idioma, bool mostrar_administrar,
                                     bool acerca_en_web);

// The shell's menu operations as the builder sees them: each may fail. The plain one
// delegates to the shell; tests put refusals in between.
class FabricaMenu {
  public:
    virtual ~FabricaMenu() = default;
    virtual armazon::Res<armazon::Menu> barra();
    virtual armazon::Res<armazon::ElementoMenu> submenu(std::string texto);
    // An accelerator the shell cannot parse gives the item without one.
    virtual armazon::Res<armazon::ElementoMenu> normal(std::string id, std::string texto,
                                                       std::optional<std::string> atajo);
    virtual armazon::Res<armazon::ElementoMenu> predefinido(TipoPredefinido tipo,
                                                            std::string texto);
    virtual armazon::Res<armazon::ElementoMenu> separador();
    virtual armazon::Hecho agregar(armazon::ElementoMenu& submenu, armazon::ElementoMenu item);
    virtual armazon::Hecho agregar(armazon::Menu& barra, armazon::ElementoMenu submenu);
};

// The whole bar, or the first error of the shell; nothing is kept between calls.
[[nodiscard]] armazon::Res<armazon::Menu> construir_menu_con(FabricaMenu& fabrica,
                                                             std::uint8_t idioma,
                                                             bool mostrar_administrar,
                                                             bool acerca_en_web);
[[nodiscard]] armazon::Res<armazon::Menu> construir_menu_nativo(const armazon::App& app,
                                                                std::uint8_t idioma,
                                                                bool mostrar_administrar,
                                                                bool acerca_en_web);

// The application-wide menu-event handler; runs on the main thread.
void manejar_evento_menu(armazon::App& app, const armazon::EventoMenu& evento);

// One of the eleven zoom levels: the level nearest to `actual` (the lower on a tie), moved by
// `paso` and clamped to the table.
[[nodiscard]] double paso_zoom(double actual, std::int8_t paso);

}  // namespace tirk

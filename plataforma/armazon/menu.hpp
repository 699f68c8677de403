#pragma once

// Native menus: the application's menu bar, the tray's menu and pop-up menus. A menu is a tree
// of shared items; a handle kept by the program (an item whose text or state changes later)
// changes the one item wherever it is shown, and the shell redraws it on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

namespace detalle {
struct Nucleo;
struct NodoMenu;
}  // namespace detalle

enum class TipoElemento { Normal, Marcable, Submenu, Separador, Predefinido };

// Items whose action the platform provides.
enum class Predefinido {
    AcercaDe,
    Salir,
    Deshacer,
    Rehacer,
    Cortar,
    Copiar,
    Pegar,
    SeleccionarTodo
};

// A keyboard accelerator: modifiers joined by "+" then one key, e.g. "CmdOrCtrl+Shift+N".
struct Acelerador {
    bool control = false;  // CmdOrCtrl / Ctrl / Control
    bool alt = false;
    bool mayusculas = false;
    bool super = false;
    std::string tecla;  // canonical key name: "N", "Comma", "F11", "ArrowUp", "Digit0", "1" ...
    std::string texto;  // as given
    friend bool operator==(const Acelerador&, const Acelerador&) = default;
};

// Parses an accelerator; none when it cannot be understood.
[[nodiscard]] std::optional<Acelerador> analizar_acelerador(std::string_view texto);

// A handle on one item. Copies share the item.
class ElementoMenu {
  public:
    // Factories. An unparsable accelerator is dropped silently.
    [[nodiscard]] static ElementoMenu normal(std::string id, std::string texto, bool activo,
                                             std::optional<std::string> acelerador = {});
    [[nodiscard]] static ElementoMenu marcable(std::string id, std::string texto, bool activo,
                                               bool marcado,
                                               std::optional<std::string> acelerador = {});
    [[nodiscard]] static ElementoMenu submenu(std::string texto, bool activo, std::string id = {});
    [[nodiscard]] static ElementoMenu separador();
    [[nodiscard]] static ElementoMenu predefinido(Predefinido tipo,
                                                  std::optional<std::string> texto = {},
                                                  std::optional<std::string> version = {});

    [[nodiscard]] TipoElemento tipo() const;
    [[nodiscard]] std::string id() const;
    [[nodiscard]] std::string texto() const;
    [[nodiscard]] bool activo() const;
    [[nodiscard]] bool marcado() const;
    [[nodiscard]] std::optional<Acelerador> acelerador() const;
    [[nodiscard]] std::optional<Predefinido> predefinido_tipo() const;
    [[nodiscard]] std::optional<std::string> version() const;  // of an "about" item
    [[nodiscard]] std::vector<ElementoMenu> hijos() const;     // of a submenu

    // Changes; carried out (and redrawn) on the main thread, a caller elsewhere waits.
    Hecho fijar_texto(std::string texto);
    Hecho fijar_activo(bool activo);
    Hecho fijar_marcado(bool marcado);
    // Submenus only.
    Hecho agregar(ElementoMenu hijo);
    Hecho insertar(ElementoMenu hijo, std::size_t posicion);
    Hecho quitar(const ElementoMenu& hijo);

    [[nodiscard]] bool mismo(const ElementoMenu& otro) const { return nodo_ == otro.nodo_; }
    [[nodiscard]] const std::shared_ptr<detalle::NodoMenu>& nodo() const { return nodo_; }

  private:
    explicit ElementoMenu(std::shared_ptr<detalle::NodoMenu> nodo) : nodo_(std::move(nodo)) {}
    std::shared_ptr<detalle::NodoMenu> nodo_;
    friend class Menu;
};

// A menu: a bar (items are submenus) or a pop-up / tray menu (items of any kind).
class Menu {
  public:
    Menu();
    [[nodiscard]] static Res<Menu> con_elementos(std::vector<ElementoMenu> elementos);

    Hecho agregar(ElementoMenu elemento);
    Hecho insertar(ElementoMenu elemento, std::size_t posicion);
    Hecho quitar(const ElementoMenu& elemento);
    [[nodiscard]] std::vector<ElementoMenu> elementos() const;
    // Finds an item anywhere in the tree by id.
    [[nodiscard]] std::optional<ElementoMenu> buscar(std::string_view id) const;

    [[nodiscard]] bool mismo(const Menu& otro) const { return raiz_ == otro.raiz_; }
    [[nodiscard]] const std::shared_ptr<detalle::NodoMenu>& raiz() const { return raiz_; }

  private:
    std::shared_ptr<detalle::NodoMenu> raiz_;
};

// The id of the item that was chosen.
struct EventoMenu {
    std::string id;
};

}  // namespace tirk::armazon

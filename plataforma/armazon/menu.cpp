/*
 * Keeps menus as trees of shared nodes and passes changes on to the native engine. ElementoMenu
 * and Menu are handles: copies of an item refer to the same node, so a change through one shows in
 * the others. One process-wide mutex guards the nodes. A change is made under that mutex, the
 * mutex is released, and only then is the engine told, on the main thread, while the caller waits.
 * A node not yet linked to an application just stores the change. Accelerator texts are parsed
 * here too, into modifiers and a canonical key name.
 */
#include "plataforma/armazon/menu.hpp"

#include <algorithm>
#include <array>

#include "comun/ascii.hpp"
#include "plataforma/armazon/nucleo.hpp"

namespace tirk::armazon {

namespace {

using detalle::NodoMenu;

// The key names an accelerator may end with, lower case -> canonical name.
std::optional<std::string> tecla_canonica(std::string_view nombre) {
    if (nombre.empty()) return std::nullopt;
    // Everything below compares in lower case, and several spellings lead to one name: "a" and
    // "KeyA" both give "A", while "7" and "digit7" both give "Digit7".
    const std::string t = ascii::en_minusculas(nombre);
    if (t.size() == 1) {
        char c = t[0];
        if (c >= 'a' && c <= 'z') return std::string(1, ascii::mayuscula(c));
        if (c >= '0' && c <= '9') return std::string("Digit").append(t);
        static constexpr std::array<std::pair<char, const char*>, 11> signos{{{',', "Comma"},
                                                                              {'.', "Period"},
                                                                              {'/', "Slash"},
                                                                              {'=', "Equal"},
                                                                              {'-', "Minus"},
                                                                              {'[', "BracketLeft"},
                                                                              {']', "BracketRight"},
                                                                              {';', "Semicolon"},
                                                                              {'\'', "Quote"},
                                                                              {'`', "Backquote"},
                                                                              {'\\', "Backslash"}}};
        for (auto [s, n] : signos) {
            if (s == c) return std::string(n);
        }
        return std::nullopt;
    }
    if (t.size() == 4 && t.starts_with("key") && t[3] >= 'a' && t[3] <= 'z') {
        return std::string(1, ascii::mayuscula(t[3]));
    }
    if (t.size() == 6 && t.starts_with("digit") && t[5] >= '0' && t[5] <= '9') {
        return std::string("Digit").append(t, 5);
    }
    // A lone "f" was handled above as a letter, so one or two digits follow here and stoi can
    // neither fail nor overflow. "F5" and "f24" pass; "f0", "f05" and "f25" are refused.
    if (t[0] == 'f' && t.size() <= 3 &&
        std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int n = std::stoi(t.substr(1));
        if (n >= 1 && n <= 24 && t[1] != '0') return std::string("F").append(std::to_string(n));
        return std::nullopt;
    }
    static constexpr std::array<const char*, 27> nombres{
        "Comma",      "Period", "Slash",     "Equal",     "Minus",   "BracketLeft", "BracketRight",
        "Semicolon",  "Quote",  "Backquote", "Backslash", "ArrowUp", "ArrowDown",   "ArrowLeft",
        "ArrowRight", "Space",  "Enter",     "Escape",    "Tab",     "Backspace",   "Delete",
        "Home",       "End",    "PageUp",    "PageDown",  "Insert",  "Plus"};
    for (const char* n : nombres) {
        if (ascii::en_minusculas(n) == t) return std::string(n);
    }
    // Short forms that are accepted but never returned: the result is the canonical name, so "esc"
    // and "Escape" compare equal afterwards.
    if (t == "up") return "ArrowUp";
    if (t == "down") return "ArrowDown";
    if (t == "left") return "ArrowLeft";
    if (t == "right") return "ArrowRight";
    if (t == "esc") return "Escape";
    if (t == "return") return "Enter";
    return std::nullopt;
}

std::shared_ptr<NodoMenu> nuevo(TipoElemento tipo) {
    auto n = std::make_shared<NodoMenu>();
    n->tipo = tipo;
    return n;
}

Hecho insertar_en(const std::shared_ptr<NodoMenu>& padre, ElementoMenu hijo,
                  std::optional<std::size_t> posicion) {
    std::shared_ptr<detalle::Nucleo> app;
    {
        std::scoped_lock bloqueo(detalle::mutex_menus());
        auto& hijos = padre->hijos;
        // The comparison is by node, not by id: two different items with the same id can sit in
        // one menu, but the same item cannot appear in it twice.
        if (std::ranges::find(hijos, hijo.nodo()) != hijos.end()) {
            return std::unexpected(std::string("the menu item is already in this menu"));
        }
        std::size_t donde = posicion.value_or(hijos.size());
        // A position equal to the number of children is valid and appends. With three children, 0
        // to 3 are accepted and 4 is refused.
        if (donde > hijos.size()) {
            return std::unexpected(std::string("menu position out of range"));
        }
        hijos.insert(hijos.begin() + static_cast<std::ptrdiff_t>(donde), hijo.nodo());
        app = padre->app.lock();
    }
    if (!app) return {};
    // The new child and everything under it must know the application before the engine is told,
    // or later changes to those items would be stored without reaching it. The lock is already
    // released, as both calls take it again. An engine error is returned, but the insertion stays.
    detalle::enlazar_menu(hijo.nodo(), app);
    return detalle::notificar_menu(padre);
}

Hecho quitar_de(const std::shared_ptr<NodoMenu>& padre, const ElementoMenu& hijo) {
    std::shared_ptr<detalle::Nucleo> app;
    {
        std::scoped_lock bloqueo(detalle::mutex_menus());
        auto& hijos = padre->hijos;
        auto it = std::ranges::find(hijos, hijo.nodo());
        if (it == hijos.end())
            return std::unexpected(std::string("the menu item is not in this menu"));
        // Erasing drops only the parent's reference. The caller's handle still owns the node, so
        // the item remains usable.
        hijos.erase(it);
        app = padre->app.lock();
    }
    if (!app) return {};
    return detalle::notificar_menu(padre);
}

// The change runs with the menu mutex held, so it must touch the node's fields directly; calling a
// locking accessor such as texto() from it would deadlock.
template <class F>
Hecho cambiar(const std::shared_ptr<NodoMenu>& nodo, F&& cambio) {
    bool enlazado = false;
    {
        std::scoped_lock bloqueo(detalle::mutex_menus());
        cambio(*nodo);
        enlazado = !nodo->app.expired();
    }
    if (!enlazado) return {};
    return detalle::notificar_menu(nodo);
}

}  // namespace

namespace detalle {

// A local static is built on first use, in a thread-safe way, so menus can be made during static
// initialisation of other files.
std::mutex& mutex_menus() {
    static std::mutex m;
    return m;
}

void enlazar_menu(const std::shared_ptr<NodoMenu>& raiz, const std::shared_ptr<Nucleo>& nucleo) {
    std::scoped_lock bloqueo(mutex_menus());
    // Walks the subtree with its own list instead of recursion, so that the mutex, which is not
    // recursive, is taken just once for the whole walk.
    std::vector<NodoMenu*> pendientes{raiz.get()};
    while (!pendientes.empty()) {
        NodoMenu* n = pendientes.back();
        pendientes.pop_back();
        n->app = nucleo;
        for (auto& h : n->hijos) pendientes.push_back(h.get());
    }
}

// The lock covers only the reading of the link. Holding it during the wait could block for ever,
// because the main thread needs the same mutex to read the menu. With no live application there is
// nobody to tell, and that counts as success.
Hecho notificar_menu(const std::shared_ptr<NodoMenu>& nodo) {
    std::shared_ptr<Nucleo> app;
    {
        std::scoped_lock bloqueo(mutex_menus());
        app = nodo->app.lock();
    }
    if (!app) return {};
    return esperar_en_principal(*app, [&] { return app->motor->menu_cambiado(nodo); });
}

}  // namespace detalle

std::optional<Acelerador> analizar_acelerador(std::string_view texto) {
    Acelerador a;
    a.texto = std::string(texto);
    std::vector<std::string_view> partes;
    std::size_t inicio = 0;
    // "Shift++" names the key "+": split on "+" but keep a trailing one as a key.
    for (std::size_t i = 0; i <= texto.size(); ++i) {
        // The second test keeps a plus sign that starts a part. In "Shift++" the one at 5 ends
        // "Shift" and the next part starts at 6; the one at 6 is not past that start, so the last
        // part is "+". "Ctrl+" ends with an empty part, which is refused as a key.
        if (i == texto.size() || (texto[i] == '+' && i > inicio)) {
            partes.push_back(texto.substr(inicio, i - inicio));
            inicio = i + 1;
        }
    }
    if (partes.empty()) return std::nullopt;
    // All parts but the last must be modifiers, and one unknown word refuses the whole text. "Cmd"
    // and "Ctrl" set the same flag, so "CmdOrCtrl+Shift+S" gives control, shift and the key "S".
    for (std::size_t i = 0; i + 1 < partes.size(); ++i) {
        auto m = ascii::en_minusculas(partes[i]);
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control" ||
            m == "cmd" || m == "command") {
            a.control = true;
        } else if (m == "alt" || m == "option") {
            a.alt = true;
        } else if (m == "shift") {
            a.mayusculas = true;
        } else if (m == "super" || m == "meta") {
            a.super = true;
        } else {
            return std::nullopt;
        }
    }
    // The sign itself needs its own case, because the key table knows it only by the word "plus".
    auto tecla =
        partes.back() == "+" ? std::optional<std::string>("Plus") : tecla_canonica(partes.back());
    if (!tecla) return std::nullopt;
    a.tecla = std::move(*tecla);
    return a;
}

// ---- Items --------------------------------------------------------------------------------

ElementoMenu ElementoMenu::normal(std::string id, std::string texto, bool activo,
                                  std::optional<std::string> acelerador) {
    auto n = nuevo(TipoElemento::Normal);
    n->id = std::move(id);
    n->texto = std::move(texto);
    n->activo = activo;
    // A text that cannot be parsed leaves the item without an accelerator; the caller gets no
    // error.
    if (acelerador) n->acelerador = analizar_acelerador(*acelerador);
    return ElementoMenu(std::move(n));
}

ElementoMenu ElementoMenu::marcable(std::string id, std::string texto, bool activo, bool marcado,
                                    std::optional<std::string> acelerador) {
    auto e = normal(std::move(id), std::move(texto), activo, std::move(acelerador));
    // The node is changed without the lock because no other handle to it exists yet.
    e.nodo_->tipo = TipoElemento::Marcable;
    e.nodo_->marcado = marcado;
    return e;
}

ElementoMenu ElementoMenu::submenu(std::string texto, bool activo, std::string id) {
    auto n = nuevo(TipoElemento::Submenu);
    n->id = std::move(id);
    n->texto = std::move(texto);
    n->activo = activo;
    return ElementoMenu(std::move(n));
}

ElementoMenu ElementoMenu::separador() { return ElementoMenu(nuevo(TipoElemento::Separador)); }

ElementoMenu ElementoMenu::predefinido(Predefinido tipo, std::optional<std::string> texto,
                                       std::optional<std::string> version) {
    auto n = nuevo(TipoElemento::Predefinido);
    n->predefinido = tipo;
    n->texto = texto.value_or("");
    n->version = std::move(version);
    return ElementoMenu(std::move(n));
}

// The returned copy is made before the lock is released, so a reader never sees a field half
// changed by another thread.
#define TIRK_LEER(campo)                              \
    std::scoped_lock bloqueo(detalle::mutex_menus()); \
    return nodo_->campo

TipoElemento ElementoMenu::tipo() const { TIRK_LEER(tipo); }
std::string ElementoMenu::id() const { TIRK_LEER(id); }
std::string ElementoMenu::texto() const { TIRK_LEER(texto); }
bool ElementoMenu::activo() const { TIRK_LEER(activo); }
bool ElementoMenu::marcado() const { TIRK_LEER(marcado); }
std::optional<Acelerador> ElementoMenu::acelerador() const { TIRK_LEER(acelerador); }
std::optional<Predefinido> ElementoMenu::predefinido_tipo() const { TIRK_LEER(predefinido); }
std::optional<std::string> ElementoMenu::version() const { TIRK_LEER(version); }

#undef TIRK_LEER

std::vector<ElementoMenu> ElementoMenu::hijos() const {
    std::scoped_lock bloqueo(detalle::mutex_menus());
    std::vector<ElementoMenu> r;
    // The list is a snapshot, but its handles point at the live nodes: changing one of them
    // changes the menu.
    for (auto& h : nodo_->hijos) r.push_back(ElementoMenu(h));
    return r;
}

Hecho ElementoMenu::fijar_texto(std::string texto) {
    return cambiar(nodo_, [&](NodoMenu& n) { n.texto = std::move(texto); });
}

Hecho ElementoMenu::fijar_activo(bool activo) {
    return cambiar(nodo_, [&](NodoMenu& n) { n.activo = activo; });
}

Hecho ElementoMenu::fijar_marcado(bool marcado) {
    // tipo() takes and releases the mutex before cambiar takes it again. The gap does no harm,
    // since an item's type is not changed once it has been made.
    if (tipo() != TipoElemento::Marcable) {
        return std::unexpected(std::string("the menu item cannot be checked"));
    }
    return cambiar(nodo_, [&](NodoMenu& n) { n.marcado = marcado; });
}

Hecho ElementoMenu::agregar(ElementoMenu hijo) {
    if (tipo() != TipoElemento::Submenu) return std::unexpected(std::string("not a submenu"));
    return insertar_en(nodo_, std::move(hijo), std::nullopt);
}

Hecho ElementoMenu::insertar(ElementoMenu hijo, std::size_t posicion) {
    if (tipo() != TipoElemento::Submenu) return std::unexpected(std::string("not a submenu"));
    return insertar_en(nodo_, std::move(hijo), posicion);
}

Hecho ElementoMenu::quitar(const ElementoMenu& hijo) {
    if (tipo() != TipoElemento::Submenu) return std::unexpected(std::string("not a submenu"));
    return quitar_de(nodo_, hijo);
}

// ---- Menus ----------------------------------------------------------------------------------

Menu::Menu() : raiz_(nuevo(TipoElemento::Submenu)) {}

// The first refused item, such as one listed twice, ends the build and no menu is returned. The
// new menu has no application yet, so nothing is sent to the engine.
Res<Menu> Menu::con_elementos(std::vector<ElementoMenu> elementos) {
    Menu m;
    for (auto& e : elementos) {
        if (auto r = m.agregar(std::move(e)); !r) return std::unexpected(r.error());
    }
    return m;
}

Hecho Menu::agregar(ElementoMenu elemento) {
    return insertar_en(raiz_, std::move(elemento), std::nullopt);
}

Hecho Menu::insertar(ElementoMenu elemento, std::size_t posicion) {
    return insertar_en(raiz_, std::move(elemento), posicion);
}

Hecho Menu::quitar(const ElementoMenu& elemento) { return quitar_de(raiz_, elemento); }

std::vector<ElementoMenu> Menu::elementos() const {
    std::scoped_lock bloqueo(detalle::mutex_menus());
    std::vector<ElementoMenu> r;
    for (auto& h : raiz_->hijos) r.push_back(ElementoMenu(h));
    return r;
}

std::optional<ElementoMenu> Menu::buscar(std::string_view id) const {
    std::scoped_lock bloqueo(detalle::mutex_menus());
    // Children go in reversed because the list is taken from its end, which makes the search
    // follow display order. With A holding A1, and then B, the visits are A, A1, B, so the first
    // of several equal ids wins.
    std::vector<std::shared_ptr<NodoMenu>> pendientes(raiz_->hijos.rbegin(), raiz_->hijos.rend());
    while (!pendientes.empty()) {
        auto n = pendientes.back();
        pendientes.pop_back();
        // Items without an id never match, so searching for an empty id finds nothing.
        if (n->tipo != TipoElemento::Separador && !n->id.empty() && n->id == id) {
            return ElementoMenu(n);
        }
        pendientes.insert(pendientes.end(), n->hijos.rbegin(), n->hijos.rend());
    }
    return std::nullopt;
}

}  // namespace tirk::armazon

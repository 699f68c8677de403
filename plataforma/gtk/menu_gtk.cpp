/*
 * Turns the program's menu tree into GTK 3 widgets, for a menu bar or a popup menu. The tree is
 * walked recursively, with the engine, web view and accelerator group handed down to every level.
 * A chosen item sends its id to the engine's receptor, an editing item runs a command on the web
 * view, and the quit item asks the receptor for the exit. Shortcuts are drawn on the items but
 * connected to the window's accelerator group; undo and redo also get a key handler on the web
 * view's container.
 */
#include <map>
#include <optional>
#include <string>

#include "plataforma/gtk/motor_gtk.hpp"

namespace tirk::gtk {

namespace {

using armazon::ElementoMenu;
using armazon::Predefinido;
using armazon::TipoElemento;

// What every level of the tree needs. The web view and the accelerator group may be null: editing
// items then get no handler, and shortcuts are shown but not connected. Handlers copy the raw
// pointers, so the engine and the web view must outlive the menu's widgets.
struct Contexto {
    MotorGtk* motor;
    WebKitWebView* web;
    GtkAccelGroup* aceleradores;
};

// The key of an accelerator in GDK's terms; 0 when unknown.
guint tecla_gdk(const std::string& tecla) {
    static const std::map<std::string, guint, std::less<>> nombres = {
        {"Comma", GDK_KEY_comma},
        {"Period", GDK_KEY_period},
        {"Equal", GDK_KEY_equal},
        {"Plus", GDK_KEY_plus},
        {"Minus", GDK_KEY_minus},
        {"Slash", GDK_KEY_slash},
        {"Backslash", GDK_KEY_backslash},
        {"Semicolon", GDK_KEY_semicolon},
        {"Quote", GDK_KEY_apostrophe},
        {"Backquote", GDK_KEY_grave},
        {"BracketLeft", GDK_KEY_bracketleft},
        {"BracketRight", GDK_KEY_bracketright},
        {"ArrowUp", GDK_KEY_Up},
        {"ArrowDown", GDK_KEY_Down},
        {"ArrowLeft", GDK_KEY_Left},
        {"ArrowRight", GDK_KEY_Right},
        {"Enter", GDK_KEY_Return},
        {"Escape", GDK_KEY_Escape},
        {"Space", GDK_KEY_space},
        {"Tab", GDK_KEY_Tab},
        {"Backspace", GDK_KEY_BackSpace},
        {"Delete", GDK_KEY_Delete},
        {"Home", GDK_KEY_Home},
        {"End", GDK_KEY_End},
        {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down},
    };
    if (auto it = nombres.find(tecla); it != nombres.end()) return it->second;
    std::string t = tecla;
    // Both spellings of a key end as one character: "Digit5" becomes "5" and "KeyA" becomes "A",
    // just as if they had been written that way.
    if (t.size() == 6 && t.starts_with("Digit")) t = t.substr(5);
    if (t.size() == 4 && t.starts_with("Key")) t = t.substr(3);
    // Letters are lowered, so "A" gives the key of "a"; Shift travels in the modifiers, not in the
    // key.
    if (t.size() == 1 && g_ascii_isalnum(t[0])) {
        return gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(t[0])));
    }
    // A lone "F" was already taken as a letter above. "F5" gets here, and GDK knows it by the same
    // name.
    if (t.size() >= 2 && t[0] == 'F' && g_ascii_isdigit(t[1]))
        return gdk_keyval_from_name(t.c_str());
    return 0;
}

struct Atajo {
    guint tecla;
    GdkModifierType modificadores;
};

// Joins key and modifiers into what GTK expects; none when the key is unknown, so that the caller
// neither shows nor connects a shortcut. Alt is MOD1 in GDK's masks.
std::optional<Atajo> atajo_gdk(const armazon::Acelerador& a) {
    const guint tecla = tecla_gdk(a.tecla);
    if (tecla == 0) return std::nullopt;
    int mods = 0;
    if (a.control) mods |= GDK_CONTROL_MASK;
    if (a.alt) mods |= GDK_MOD1_MASK;
    if (a.mayusculas) mods |= GDK_SHIFT_MASK;
    if (a.super) mods |= GDK_SUPER_MASK;
    return Atajo{tecla, static_cast<GdkModifierType>(mods)};
}

// The shortcut written beside the label, without connecting it to anything.
void mostrar_atajo(GtkWidget* item, Atajo atajo) {
    GtkWidget* hijo = gtk_bin_get_child(GTK_BIN(item));
    // Only an accelerator label can draw a shortcut; an item with any other child is left as it
    // is.
    if (GTK_IS_ACCEL_LABEL(hijo)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(hijo), atajo.tecla, atajo.modificadores);
    }
}

// GTK 3 fires no accelerator of a hidden menu bar, and the main window's bar is hidden. The
// window's accelerator group fires whether the bar is shown or not (and before the focused
// web view sees the key), so the shortcuts live there, bound to no item.
template <class F>
void conectar_atajo(const Contexto& c, Atajo atajo, F al_pulsar) {
    if (c.aceleradores == nullptr) return;
    gtk_accel_group_connect(c.aceleradores, atajo.tecla, atajo.modificadores, GTK_ACCEL_VISIBLE,
                            cierre([f = std::move(al_pulsar)](GtkAccelGroup*, GObject*, guint,
                                                              GdkModifierType) -> gboolean {
                                f();
                                // TRUE marks the key as handled, so it goes no further to the
                                // focused widget.
                                return TRUE;
                            }));
}

// Shared by clicks and shortcuts, so that both reach the receptor alike. The receptor is looked up
// at the moment of choosing, because the engine may have none by then.
void elegir(MotorGtk* motor, const std::string& id) {
    if (motor->receptor() != nullptr) motor->receptor()->al_elegir_menu(armazon::EventoMenu{id});
}

void agregar_acelerador(GtkWidget* item, const ElementoMenu& e, const Contexto& c) {
    auto a = e.acelerador();
    if (!a) return;
    auto atajo = atajo_gdk(*a);
    if (!atajo) return;
    mostrar_atajo(item, *atajo);
    // The id is copied into the handler, which therefore does not depend on the menu element
    // living on.
    conectar_atajo(c, *atajo, [motor = c.motor, id = e.id()] { elegir(motor, id); });
}

// An item of the program's: its activation reaches the receptor with the item's id.
void al_activar(GtkWidget* item, const ElementoMenu& e, const Contexto& c) {
    conectar(item, "activate", [motor = c.motor, id = e.id()](GtkMenuItem*) { elegir(motor, id); });
}

// The label of a predefined item whose element brings no text of its own.
const char* texto_predefinido(Predefinido p) {
    switch (p) {
        case Predefinido::AcercaDe:
            return "About";
        case Predefinido::Salir:
            return "Quit";
        case Predefinido::Deshacer:
            return "Undo";
        case Predefinido::Rehacer:
            return "Redo";
        case Predefinido::Cortar:
            return "Cut";
        case Predefinido::Copiar:
            return "Copy";
        case Predefinido::Pegar:
            return "Paste";
        case Predefinido::SeleccionarTodo:
            return "Select All";
    }
    return "";
}

// The usual shortcut of an editing item, shown only: the web view keeps handling those keys,
// so that the page sees their key events.
std::optional<Atajo> atajo_de_edicion(Predefinido p) {
    const auto control = [](guint tecla, int mas = 0) {
        return Atajo{tecla, static_cast<GdkModifierType>(GDK_CONTROL_MASK | mas)};
    };
    switch (p) {
        case Predefinido::Deshacer:
            return control(GDK_KEY_z);
        case Predefinido::Rehacer:
            // Redo differs from undo only by Shift, so whoever compares these must compare the
            // modifiers exactly.
            return control(GDK_KEY_z, GDK_SHIFT_MASK);
        case Predefinido::Cortar:
            return control(GDK_KEY_x);
        case Predefinido::Copiar:
            return control(GDK_KEY_c);
        case Predefinido::Pegar:
            return control(GDK_KEY_v);
        case Predefinido::SeleccionarTodo:
            return control(GDK_KEY_a);
        default:
            return std::nullopt;
    }
}

// The WebKit command behind an editing item; null tells the caller that the item is not one of
// them.
const char* orden_de_edicion(Predefinido p) {
    switch (p) {
        case Predefinido::Deshacer:
            return WEBKIT_EDITING_COMMAND_UNDO;
        case Predefinido::Rehacer:
            return WEBKIT_EDITING_COMMAND_REDO;
        case Predefinido::Cortar:
            return WEBKIT_EDITING_COMMAND_CUT;
        case Predefinido::Copiar:
            return WEBKIT_EDITING_COMMAND_COPY;
        case Predefinido::Pegar:
            return WEBKIT_EDITING_COMMAND_PASTE;
        case Predefinido::SeleccionarTodo:
            return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default:
            return nullptr;
    }
}

GtkWidget* predefinido(const ElementoMenu& e, const Contexto& c) {
    // Read without a check: call this only for an element of the predefined type, as the switch in
    // elemento does.
    const Predefinido tipo = *e.predefinido_tipo();
    const std::string texto = e.texto().empty() ? texto_predefinido(tipo) : e.texto();
    GtkWidget* item = gtk_menu_item_new_with_label(texto.c_str());
    if (auto atajo = atajo_de_edicion(tipo)) mostrar_atajo(item, *atajo);
    if (const char* orden = orden_de_edicion(tipo)) {
        // Without a web view the editing item still appears, with its label and shortcut, but
        // choosing it does nothing.
        if (c.web != nullptr) {
            conectar(item, "activate", [web = c.web, orden](GtkMenuItem*) {
                webkit_web_view_execute_editing_command(web, orden);
            });
        }
    } else if (tipo == Predefinido::Salir) {
        // One action for both the click and Ctrl+Q. It only asks the receptor for the exit; the
        // loop is not stopped here.
        const auto salir = [motor = c.motor] {
            if (motor->receptor() != nullptr) motor->receptor()->al_pedir_salida(0);
        };
        conectar(item, "activate", [salir](GtkMenuItem*) { salir(); });
        // Without a tray host this shortcut is the user's way to quit.
        const Atajo control_q{GDK_KEY_q, GDK_CONTROL_MASK};
        mostrar_atajo(item, control_q);
        conectar_atajo(c, control_q, salir);
    } else if (tipo == Predefinido::AcercaDe) {
        // The version is copied when the menu is built, and an element without one gives an empty
        // text.
        conectar(item, "activate", [version = e.version().value_or("")](GtkMenuItem*) {
            gtk_show_about_dialog(nullptr, "program-name", g_get_application_name(), "version",
                                  version.c_str(), nullptr);
        });
    }
    return item;
}

// Declared ahead because llenar and elemento call each other: a submenu's children are built by
// the same code as the top level, to whatever depth the tree has.
GtkWidget* elemento(const ElementoMenu& e, const Contexto& c);

void llenar(GtkMenuShell* shell, const std::vector<ElementoMenu>& elementos, const Contexto& c) {
    for (const auto& e : elementos) gtk_menu_shell_append(shell, elemento(e, c));
}

GtkWidget* elemento(const ElementoMenu& e, const Contexto& c) {
    GtkWidget* item = nullptr;
    switch (e.tipo()) {
        case TipoElemento::Separador:
            // Returned at once: a separator has no label, handler or shortcut, and skips the
            // sensitivity set at the end.
            return gtk_separator_menu_item_new();
        case TipoElemento::Predefinido:
            item = predefinido(e, c);
            break;
        case TipoElemento::Submenu: {
            item = gtk_menu_item_new_with_label(e.texto().c_str());
            GtkWidget* sub = gtk_menu_new();
            if (c.aceleradores != nullptr) gtk_menu_set_accel_group(GTK_MENU(sub), c.aceleradores);
            llenar(GTK_MENU_SHELL(sub), e.hijos(), c);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
            break;
        }
        case TipoElemento::Marcable:
            item = gtk_check_menu_item_new_with_label(e.texto().c_str());
            // The mark is set before the handler is connected. GTK emits "activate" when the state
            // changes, so in the other order building a checked item would reach the receptor as
            // if the user had chosen it.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.marcado() ? TRUE : FALSE);
            al_activar(item, e, c);
            agregar_acelerador(item, e, c);
            break;
        case TipoElemento::Normal:
            item = gtk_menu_item_new_with_label(e.texto().c_str());
            al_activar(item, e, c);
            agregar_acelerador(item, e, c);
            break;
    }
    gtk_widget_set_sensitive(item, e.activo() ? TRUE : FALSE);
    return item;
}

}  // namespace

void deshacer_con_teclas(GtkWidget* contenedor, WebKitWebView* web) {
    // WebKitGTK binds no key to undo and redo, as the web views of other systems do. A key the
    // page leaves unhandled is handed on to the web view's parents, where the Edit menu's keys
    // for them run its commands; a page that handles them itself keeps them.
    conectar(contenedor, "key-press-event", [web](GtkWidget*, GdkEventKey* e) -> gboolean {
        // Keeps only the modifiers that count for shortcuts; otherwise Num Lock or Caps Lock being
        // on would make the exact comparison below fail.
        const auto mods =
            static_cast<GdkModifierType>(e->state & gtk_accelerator_get_default_mod_mask());
        for (const Predefinido p : {Predefinido::Deshacer, Predefinido::Rehacer}) {
            // Dereferenced without a check because both kinds in this list have a shortcut in
            // atajo_de_edicion; one added here needs a case there and in orden_de_edicion.
            const auto a = *atajo_de_edicion(p);
            // With Shift held the key arrives as "Z", so it is lowered before comparing.
            // Ctrl+Shift+Z then matches the key of both entries, but its modifiers fit only redo.
            if (gdk_keyval_to_lower(e->keyval) == a.tecla && mods == a.modificadores) {
                webkit_web_view_execute_editing_command(web, orden_de_edicion(p));
                return TRUE;
            }
        }
        return FALSE;
    });
}

// The caller chooses between a bar and a popup; the content is built the same way. The context can
// live on this stack frame because handlers copy the pointers they need from it.
GtkWidget* construir_menu_gtk(MotorGtk& motor, const armazon::Menu& menu, bool barra,
                              WebKitWebView* web, GtkAccelGroup* aceleradores) {
    const Contexto c{&motor, web, aceleradores};
    GtkWidget* shell = barra ? gtk_menu_bar_new() : gtk_menu_new();
    llenar(GTK_MENU_SHELL(shell), menu.elementos(), c);
    return shell;
}

}  // namespace tirk::gtk

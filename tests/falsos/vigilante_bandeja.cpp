// A status-notifier watcher for tests: owns org.kde.StatusNotifierWatcher on the session bus,
// records every RegisterStatusNotifierItem as the caller's bus name and the object path it gave
// (the property RegisteredStatusNotifierItems lists them as "<bus name><path>"), and says a
// host is registered, so that a status-notifier item takes it for a desktop's panel. Like Xfce's
// panel, it keeps what it read of an item (ItemIsMenu, true until the item says otherwise) and
// reads all of it again only when the item sends NewTitle, NewIcon, NewAttentionIcon,
// NewOverlayIcon or NewToolTip: neither PropertiesChanged nor NewStatus makes it look again.
// Through chat.tirk.prueba.Control it also plays the panel's part on the last item registered:
//
//   Clic(s boton) -> (s)    a click as a panel makes it: "izquierdo" calls Activate, or opens
//                           the item's menu when ItemIsMenu, as last read, gives the left click
//                           to the menu; "central" calls SecondaryActivate; "derecho" opens the
//                           menu. Answers what it did: "Activate", "SecondaryActivate" or "menu".
//                           The host passes (0, 0) for where the pointer was, as hosts that do
//                           not know do; "izquierdo@X,Y" passes the point (X, Y), as Xfce's panel
//                           does.
//   Elegir(s texto) -> (b)  reads the menu's layout and sends "clicked" to the top-level entry
//                           whose label is `texto`; false when there is none.
//
//   falso_vigilante
//
// It prints "listo" once it owns the name, and runs until killed.

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/falsos/servir.hpp"

namespace {

constexpr const char* kRuta = "/StatusNotifierWatcher";
constexpr const char* kInterfaz = "org.kde.StatusNotifierWatcher";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="chat.tirk.prueba.Control">
    <method name="Clic"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="Elegir"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  </interface>
</node>)xml";

struct Vigilante {
    std::vector<std::string> elementos;
    // Whether the left click opens the item's menu, as last read.
    std::map<std::string, bool> es_menu;
};

// One item being read, or listened to, on the watcher's behalf.
struct Lectura {
    Vigilante* vigilante;
    std::string elemento;
};

// A call to the item, answered within the control call that asked for it: the item answers
// its own calls at once, so waiting here holds nothing up.
GVariant* al_elemento(GDBusConnection* conexion, const std::string& elemento, const char* ruta,
                      const char* interfaz, const char* metodo, GVariant* parametros,
                      const char* tipo, GError** error) {
    const auto barra = elemento.find('/');
    const std::string nombre = elemento.substr(0, barra);
    return g_dbus_connection_call_sync(
        conexion, nombre.c_str(), ruta != nullptr ? ruta : elemento.substr(barra).c_str(), interfaz,
        metodo, parametros, tipo ? G_VARIANT_TYPE(tipo) : nullptr, G_DBUS_CALL_FLAGS_NONE, 10'000,
        nullptr, error);
}

// A property of the item, unwrapped; null on failure.
GVariant* propiedad_de(GDBusConnection* conexion, const std::string& elemento, const char* nombre,
                       GError** error) {
    GVariant* r =
        al_elemento(conexion, elemento, nullptr, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", nombre), "(v)", error);
    if (r == nullptr) return nullptr;
    GVariant* valor = nullptr;
    g_variant_get(r, "(v)", &valor);
    g_variant_unref(r);
    return valor;
}

// Every property of the item, read without waiting; what the panel keeps is taken when the
// answer comes.
void leer_elemento(GDBusConnection* conexion, Vigilante* v, const std::string& elemento) {
    const auto barra = elemento.find('/');
    g_dbus_connection_call(
        conexion, elemento.substr(0, barra).c_str(), elemento.substr(barra).c_str(),
        "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
        [](GObject* fuente, GAsyncResult* resultado, gpointer datos) {
            const auto* l = static_cast<Lectura*>(datos);
            GVariant* r =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, nullptr);
            if (r != nullptr) {
                GVariant* propiedades = g_variant_get_child_value(r, 0);
                gboolean menu = TRUE;
                if (g_variant_lookup(propiedades, "ItemIsMenu", "b", &menu))
                    l->vigilante->es_menu[l->elemento] = menu != FALSE;
                g_variant_unref(propiedades);
                g_variant_unref(r);
            }
            delete l;
        },
        new Lectura{v, elemento});
}

// The item's own signals, as the panel takes them.
void escuchar_elemento(GDBusConnection* conexion, Vigilante* v, const std::string& elemento) {
    const auto barra = elemento.find('/');
    g_dbus_connection_signal_subscribe(
        conexion, elemento.substr(0, barra).c_str(), "org.kde.StatusNotifierItem", nullptr,
        elemento.substr(barra).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* c, const gchar*, const gchar*, const gchar*, const gchar* senal,
           GVariant*, gpointer datos) {
            static const std::set<std::string> kReleen{"NewTitle", "NewIcon", "NewAttentionIcon",
                                                       "NewOverlayIcon", "NewToolTip"};
            const auto* l = static_cast<const Lectura*>(datos);
            if (kReleen.contains(senal)) leer_elemento(c, l->vigilante, l->elemento);
        },
        new Lectura{v, elemento}, [](gpointer datos) { delete static_cast<Lectura*>(datos); });
}

// Clic: what a panel does on a click, by the button's name.
GVariant* clic(GDBusConnection* conexion, const Vigilante& v, const std::string& elemento,
               std::string boton, GError** error) {
    gint32 x = 0;
    gint32 y = 0;
    if (const auto arroba = boton.find('@'); arroba != std::string::npos) {
        if (std::sscanf(boton.c_str() + arroba + 1, "%d,%d", &x, &y) != 2) x = y = 0;
        boton.resize(arroba);
    }
    const char* metodo = nullptr;
    if (boton == "izquierdo") {
        metodo = v.es_menu.at(elemento) ? nullptr : "Activate";
    } else if (boton == "central") {
        metodo = "SecondaryActivate";
    }
    if (metodo == nullptr) return g_variant_new("(s)", "menu");
    GVariant* r = al_elemento(conexion, elemento, nullptr, "org.kde.StatusNotifierItem", metodo,
                              g_variant_new("(ii)", x, y), nullptr, error);
    if (r == nullptr) return nullptr;
    g_variant_unref(r);
    return g_variant_new("(s)", metodo);
}

// Elegir: the menu read as a panel reads it before showing it, then one entry clicked.
GVariant* elegir(GDBusConnection* conexion, const std::string& elemento, const std::string& texto,
                 GError** error) {
    GVariant* ruta = propiedad_de(conexion, elemento, "Menu", error);
    if (ruta == nullptr) return nullptr;
    const std::string menu = g_variant_get_string(ruta, nullptr);
    g_variant_unref(ruta);
    GVariant* disposicion = al_elemento(
        conexion, elemento, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))", error);
    if (disposicion == nullptr) return nullptr;
    gint32 hallado = -1;
    GVariantIter* hijos = nullptr;
    g_variant_get(disposicion, "(u(ia{sv}av))", nullptr, nullptr, nullptr, &hijos);
    GVariant* hijo = nullptr;
    while (hallado < 0 && g_variant_iter_next(hijos, "v", &hijo)) {
        gint32 id = 0;
        GVariant* propiedades = nullptr;
        g_variant_get(hijo, "(i@a{sv}av)", &id, &propiedades, nullptr);
        const gchar* etiqueta = nullptr;
        if (g_variant_lookup(propiedades, "label", "&s", &etiqueta) && texto == etiqueta)
            hallado = id;
        g_variant_unref(propiedades);
        g_variant_unref(hijo);
    }
    g_variant_iter_free(hijos);
    g_variant_unref(disposicion);
    if (hallado < 0) return g_variant_new("(b)", FALSE);
    GVariant* r = al_elemento(
        conexion, elemento, menu.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", hallado, "clicked", g_variant_new_int32(0), 0U), nullptr, error);
    if (r == nullptr) return nullptr;
    g_variant_unref(r);
    return g_variant_new("(b)", TRUE);
}

void llamada(GDBusConnection* conexion, const gchar* emisor, const gchar* /*ruta*/,
             const gchar* interfaz, const gchar* metodo, GVariant* parametros,
             GDBusMethodInvocation* invocacion, gpointer datos) {
    auto* v = static_cast<Vigilante*>(datos);
    const gchar* argumento = nullptr;
    g_variant_get(parametros, "(&s)", &argumento);
    if (std::string(interfaz) == "chat.tirk.prueba.Control") {
        if (v->elementos.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocacion, "chat.tirk.prueba.SinElemento",
                                                       "no item has registered");
            return;
        }
        GError* error = nullptr;
        GVariant* r = std::string(metodo) == "Clic"
                          ? clic(conexion, *v, v->elementos.back(), argumento, &error)
                          : elegir(conexion, v->elementos.back(), argumento, &error);
        if (r == nullptr) {
            g_dbus_method_invocation_take_error(invocacion, error);
        } else {
            g_dbus_method_invocation_return_value(invocacion, r);
        }
        return;
    }
    if (std::string(metodo) == "RegisterStatusNotifierItem") {
        // An item may give its bus name instead of a path; the caller's name is the bus name.
        const std::string dado = argumento;
        const std::string elemento =
            dado.starts_with("/") ? std::string(emisor) + dado : dado + "/StatusNotifierItem";
        v->elementos.push_back(elemento);
        v->es_menu[elemento] = true;
        escuchar_elemento(conexion, v, elemento);
        leer_elemento(conexion, v, elemento);
        g_dbus_connection_emit_signal(conexion, nullptr, kRuta, kInterfaz,
                                      "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", elemento.c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocacion, nullptr);
}

GVariant* propiedad(GDBusConnection* /*conexion*/, const gchar* /*emisor*/, const gchar* /*ruta*/,
                    const gchar* /*interfaz*/, const gchar* nombre, GError** /*error*/,
                    gpointer datos) {
    const auto* v = static_cast<const Vigilante*>(datos);
    const std::string n = nombre;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder lista;
    g_variant_builder_init(&lista, G_VARIANT_TYPE("as"));
    for (const auto& e : v->elementos) g_variant_builder_add(&lista, "s", e.c_str());
    return g_variant_builder_end(&lista);
}

}  // namespace

int main() {
    Vigilante vigilante;
    static const GDBusInterfaceVTable kTabla{llamada, propiedad, nullptr, {}};
    return tirk::falsos::servir("falso_vigilante", "org.kde.StatusNotifierWatcher", kRuta, kXml,
                                kTabla, &vigilante);
}

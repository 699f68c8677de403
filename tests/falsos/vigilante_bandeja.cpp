// A status-notifier watcher for tests: owns org.kde.StatusNotifierWatcher on the session bus,
// records every RegisterStatusNotifierItem as the caller's bus name and the object path it gave
// (the property RegisteredStatusNotifierItems lists them as "<bus name><path>"), and says a
// host is registered, so that a status-notifier item takes it for a desktop's panel.
//
//   falso_vigilante
//
// It prints "listo" once it owns the name, and runs until killed.

#include <gio/gio.h>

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
</node>)xml";

struct Vigilante {
    std::vector<std::string> elementos;
};

void llamada(GDBusConnection* conexion, const gchar* emisor, const gchar* /*ruta*/,
             const gchar* /*interfaz*/, const gchar* metodo, GVariant* parametros,
             GDBusMethodInvocation* invocacion, gpointer datos) {
    auto* v = static_cast<Vigilante*>(datos);
    const gchar* argumento = nullptr;
    g_variant_get(parametros, "(&s)", &argumento);
    if (std::string(metodo) == "RegisterStatusNotifierItem") {
        // An item may give its bus name instead of a path; the caller's name is the bus name.
        const std::string dado = argumento;
        const std::string elemento =
            dado.starts_with("/") ? std::string(emisor) + dado : dado + "/StatusNotifierItem";
        v->elementos.push_back(elemento);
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

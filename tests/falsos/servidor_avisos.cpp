// A notification server for tests: owns org.freedesktop.Notifications on the session bus with
// the capabilities named on its command line (comma-separated, may be empty), records every
// Notify and CloseNotification, and answers a control interface on the same connection that
// reads the records, emits the server's signals on request, and can stop answering Notify, or
// hold its answers back and give them later.
//
//   falso_avisos "actions,inline-reply,body-markup"
//
// It prints "listo" once it owns the name, and runs until killed.

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/falsos/servir.hpp"

namespace {

// Method calls on either interface arrive at llamada, which picks a branch by method name and
// works on the one Servidor that main owns. A Notify is recorded and answered through notificar
// unless Callar or Retener came first; the control methods read the same records back or send
// signals through emitir. Calls are handled one at a time on the main loop's thread, so the state
// has no lock. Callar lasts until the process ends, while Soltar undoes Retener.
constexpr const char* kRuta = "/org/freedesktop/Notifications";
constexpr const char* kInterfaz = "org.freedesktop.Notifications";

// GDBus checks incoming arguments against these signatures before it calls llamada, which can
// therefore unpack them without testing their types. The record type a(ususssasa{sv}i) has to
// agree here, in notificar and in the Notificaciones branch.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
  <interface name="chat.tirk.prueba.Control">
    <method name="Notificaciones"><arg type="a(ususssasa{sv}i)" direction="out"/></method>
    <method name="Cerradas"><arg type="au" direction="out"/></method>
    <method name="Callar"/>
    <method name="Retener"/>
    <method name="Retenidas"><arg type="u" direction="out"/></method>
    <method name="Soltar"/>
    <method name="Emitir">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>)xml";

struct Servidor {
    std::vector<std::string> capacidades;
    std::vector<GVariant*>
        notificaciones;  // (ususssasa{sv}i): the id given, then Notify's arguments
    // In the order the calls came, with repeats and with ids that were never given out.
    std::vector<guint32> cerradas;
    // Starts at 1 because a 0 in Notify's second argument means that nothing is replaced, so 0
    // can't serve as an id.
    guint32 siguiente = 1;
    // Notify goes unanswered.
    bool mudo = false;
    // Notify is answered only when the control says so, in the order the calls came.
    bool retener = false;
    // Each pair holds one reference to the call and one to its arguments; Soltar gives both back.
    std::vector<std::pair<GDBusMethodInvocation*, GVariant*>> retenidas;
};

// Records one Notify and gives its id.
guint32 notificar(Servidor& s, GVariant* parametros) {
    const gchar* app = nullptr;
    guint32 reemplaza = 0;
    const gchar* icono = nullptr;
    const gchar* titulo = nullptr;
    const gchar* cuerpo = nullptr;
    GVariant* acciones = nullptr;
    GVariant* pistas = nullptr;
    gint32 expira = 0;
    // The & strings are borrowed from parametros, while the @ values come with references of their
    // own, so only acciones and pistas are released below.
    g_variant_get(parametros, "(&su&s&s&s@as@a{sv}i)", &app, &reemplaza, &icono, &titulo, &cuerpo,
                  &acciones, &pistas, &expira);
    // A replacement keeps the id it names, even one never given out, and doesn't advance the
    // counter: on a fresh server, calls replacing 0, 1 and 0 get 1, 1 and 2.
    const guint32 id = reemplaza != 0 ? reemplaza : s.siguiente++;
    // The new tuple is floating, and sinking it gives the vector a reference of its own. A
    // replacement is added as a further record; the earlier one stays.
    s.notificaciones.push_back(
        g_variant_ref_sink(g_variant_new("(ususss@as@a{sv}i)", id, app, reemplaza, icono, titulo,
                                         cuerpo, acciones, pistas, expira)));
    g_variant_unref(acciones);
    g_variant_unref(pistas);
    return id;
}

void emitir(GDBusConnection* conexion, const char* senal, GVariant* parametros) {
    // The null destination makes the signal a broadcast, and a floating parametros is consumed by
    // the call.
    g_dbus_connection_emit_signal(conexion, nullptr, kRuta, kInterfaz, senal, parametros, nullptr);
}

void llamada(GDBusConnection* conexion, const gchar* /*emisor*/, const gchar* /*ruta*/,
             const gchar* /*interfaz*/, const gchar* metodo, GVariant* parametros,
             GDBusMethodInvocation* invocacion, gpointer datos) {
    auto* s = static_cast<Servidor*>(datos);
    const std::string m = metodo;
    if (m == "GetCapabilities") {
        GVariantBuilder lista;
        // Naming the type up front lets an empty capability list still come out as a valid "as".
        g_variant_builder_init(&lista, G_VARIANT_TYPE("as"));
        for (const auto& c : s->capacidades) g_variant_builder_add(&lista, "s", c.c_str());
        g_dbus_method_invocation_return_value(invocacion, g_variant_new("(as)", &lista));
    } else if (m == "Notify" && s->mudo) {
        // Never answered: the caller's own time-out ends the call. The invocation is kept
        // until the server is killed.
        g_object_ref(invocacion);
    } else if (m == "Notify" && s->retener) {
        // Nothing is recorded yet and no id is chosen, since notificar runs only in Soltar. The
        // extra references keep the call and its arguments alive after this handler returns.
        s->retenidas.emplace_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocacion)),
                                  g_variant_ref(parametros));
    } else if (m == "Notify") {
        g_dbus_method_invocation_return_value(invocacion,
                                              g_variant_new("(u)", notificar(*s, parametros)));
    } else if (m == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parametros, "(u)", &id);
        s->cerradas.push_back(id);
        g_dbus_method_invocation_return_value(invocacion, nullptr);
        // Sent after the answer on the same connection, so the caller gets its reply first. The id
        // isn't looked up: closing an unknown one is announced too. The second value is 3 here and
        // 2 in Emitir, which lets a client tell the two apart.
        emitir(conexion, "NotificationClosed", g_variant_new("(uu)", id, 3U));
    } else if (m == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocacion,
                                              g_variant_new("(ssss)", "falso", "tirk", "1", "1.2"));
    } else if (m == "Notificaciones") {
        GVariantBuilder lista;
        g_variant_builder_init(&lista, G_VARIANT_TYPE("a(ususssasa{sv}i)"));
        // The records aren't floating, so the builder takes its own references and the vector
        // keeps its own.
        for (GVariant* n : s->notificaciones) g_variant_builder_add_value(&lista, n);
        g_dbus_method_invocation_return_value(invocacion,
                                              g_variant_new("(a(ususssasa{sv}i))", &lista));
    } else if (m == "Cerradas") {
        GVariantBuilder lista;
        g_variant_builder_init(&lista, G_VARIANT_TYPE("au"));
        for (guint32 id : s->cerradas) g_variant_builder_add(&lista, "u", id);
        g_dbus_method_invocation_return_value(invocacion, g_variant_new("(au)", &lista));
    } else if (m == "Callar") {
        s->mudo = true;
        g_dbus_method_invocation_return_value(invocacion, nullptr);
    } else if (m == "Retener") {
        s->retener = true;
        g_dbus_method_invocation_return_value(invocacion, nullptr);
    } else if (m == "Retenidas") {
        g_dbus_method_invocation_return_value(
            invocacion, g_variant_new("(u)", static_cast<guint32>(s->retenidas.size())));
    } else if (m == "Soltar") {
        s->retener = false;
        // Ids are given in this order: two new calls held on a fresh server get 1 and 2. Answering
        // uses up one reference to the call, and the unref below drops the one taken when it was
        // held.
        for (auto [retenida, argumentos] : s->retenidas) {
            g_dbus_method_invocation_return_value(retenida,
                                                  g_variant_new("(u)", notificar(*s, argumentos)));
            g_object_unref(retenida);
            g_variant_unref(argumentos);
        }
        // The pointers were released in the loop, so a second Soltar must not find them here.
        s->retenidas.clear();
        g_dbus_method_invocation_return_value(invocacion, nullptr);
    } else if (m == "Emitir") {
        const gchar* senal = nullptr;
        guint32 id = 0;
        const gchar* texto = nullptr;
        g_variant_get(parametros, "(&su&s)", &senal, &id, &texto);
        // The signal's name decides its signature: NotificationClosed carries two numbers and
        // ignores texto, and any other name is sent with the id and the text.
        if (std::string(senal) == "NotificationClosed") {
            emitir(conexion, senal, g_variant_new("(uu)", id, 2U));
        } else {
            emitir(conexion, senal, g_variant_new("(us)", id, texto));
        }
        g_dbus_method_invocation_return_value(invocacion, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Servidor servidor;
    if (argc > 1) {
        gchar** partes = g_strsplit(argv[1], ",", -1);
        for (gchar** p = partes; *p != nullptr; ++p) {
            // Empty pieces are skipped, so "actions,,body-markup" gives two capabilities and an
            // empty argument gives none.
            if (**p != '\0') servidor.capacidades.emplace_back(*p);
        }
        g_strfreev(partes);
    }
    static const GDBusInterfaceVTable kTabla{llamada, nullptr, nullptr, {}};
    // servir runs the main loop before it returns, so servidor, a local of main, is there for the
    // calls the loop handles.
    return tirk::falsos::servir("falso_avisos", "org.freedesktop.Notifications", kRuta, kXml,
                                kTabla, &servidor);
}

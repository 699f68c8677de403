// The unread count on the program's launcher: Linux task bars draw no overlay icon, so the badge
// request of a window goes to docks as the launcher-entry signal on the session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

struct Cuenta {
    std::string aplicacion;
    std::int64_t cuenta = -1;
    bool visible = false;
    std::size_t propiedades = 0;
};

TEST(GtkLanzador, ElIconoSuperpuestoEnviaLaCuentaALosDocks) {
    Escenario e;
    e.locales["/index.html"] = "<!doctype html><title>Tirk prueba</title>";
    // Heard on a connection of the test's own, as a dock hears it.
    GError* error = nullptr;
    gchar* direccion = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(direccion, nullptr) << error->message;
    GDBusConnection* oyente = g_dbus_connection_new_for_address_sync(
        direccion,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(direccion);
    ASSERT_NE(oyente, nullptr) << error->message;

    struct Estado {
        std::vector<Cuenta> oidas;
        std::optional<armazon::App> app;
    } estado;
    const guint suscripcion = g_dbus_connection_signal_subscribe(
        oyente, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parametros, gpointer datos) {
            auto* s = static_cast<Estado*>(datos);
            Cuenta c;
            if (g_variant_is_of_type(parametros, G_VARIANT_TYPE("(sa{sv})"))) {
                const gchar* app = nullptr;
                GVariant* dict = nullptr;
                g_variant_get(parametros, "(&s@a{sv})", &app, &dict);
                c.aplicacion = app;
                c.propiedades = g_variant_n_children(dict);
                gint64 n = -1;
                if (g_variant_lookup(dict, "count", "x", &n)) c.cuenta = n;
                gboolean v = FALSE;
                if (g_variant_lookup(dict, "count-visible", "b", &v)) c.visible = v != FALSE;
                g_variant_unref(dict);
            }
            s->oidas.push_back(c);
            if (s->oidas.size() == 3 && s->app) s->app->salir(0);
        },
        &estado, nullptr);

    e.al_preparar = [&](armazon::App& a, armazon::Ventana& v) {
        estado.app = a;
        const armazon::Imagen insignia{1, 1, {220, 38, 38, 255}};
        EXPECT_TRUE(v.fijar_icono_superpuesto(insignia, 7));
        EXPECT_TRUE(v.fijar_icono_superpuesto(insignia, 250));
        EXPECT_TRUE(v.fijar_icono_superpuesto(std::nullopt, 0));
    };
    EXPECT_EQ(e.ejecutar(), 0);
    g_dbus_connection_signal_unsubscribe(oyente, suscripcion);
    g_object_unref(oyente);

    const std::string aplicacion = "application://" + e.identificador + ".desktop";
    ASSERT_EQ(estado.oidas.size(), 3u);
    const std::pair<std::int64_t, bool> esperadas[] = {{7, true}, {250, true}, {0, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(estado.oidas[i].aplicacion, aplicacion);
        EXPECT_EQ(estado.oidas[i].cuenta, esperadas[i].first);
        EXPECT_EQ(estado.oidas[i].visible, esperadas[i].second);
        EXPECT_EQ(estado.oidas[i].propiedades, 2u);
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

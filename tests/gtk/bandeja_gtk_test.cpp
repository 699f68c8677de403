// The tray icon on a status-notifier host: where the program takes the icon to be.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "escenario.hpp"
#include "tests/apoyo/falso.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;

// A left click as a panel makes it, played by the stand-in watcher, saying where the pointer
// was; what the watcher did.
std::string clic(const std::string& boton) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return {};
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "chat.tirk.prueba.Control",
        "Clic", g_variant_new("(s)", boton.c_str()), G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (r == nullptr) return {};
    const char* hecho = nullptr;
    g_variant_get(r, "(&s)", &hecho);
    std::string texto = hecho;
    g_variant_unref(r);
    return texto;
}

// A status-notifier item is never told where the host draws it; the point a host gives with its
// click (Xfce's panel does) stands for the icon, so that the quick-access panel opens beside it.
// A host that says (0, 0) knows nothing, and changes nothing.
TEST(GtkBandeja, ThePointAHostGivesWithItsClickStandsForTheIcon) {
    const tirk::prueba::Falso vigilante({TIRK_FALSO_VIGILANTE});
    Escenario e;
    e.locales["/index.html"] = "<!doctype html><p>bandeja</p>";
    std::vector<std::optional<armazon::Rectangulo>> vistos;
    std::thread clics;
    e.al_preparar = [&](App& a, armazon::Ventana&) {
        auto b = armazon::ConstructorBandeja("tirk")
                     .tooltip("Tirk")
                     .menu_con_clic_izquierdo(false)
                     .al_evento_icono([&](App& app, const armazon::EventoBandeja& ev) {
                         if (ev.estado != armazon::EstadoBoton::Arriba) return;
                         auto r = app.bandeja_por_id("tirk")->rectangulo();
                         vistos.push_back(r ? *r : std::nullopt);
                         if (vistos.size() == 3) app.salir(0);
                     })
                     .construir(a);
        ASSERT_TRUE(b) << b.error();
        // The item registers itself on the loop; the watcher then clicks from another client.
        clics = std::thread([] {
            for (int i = 0; i < 100 && clic("izquierdo@0,0") != "Activate"; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            clic("izquierdo@700,5");
            clic("izquierdo@0,0");
        });
    };
    const int codigo = e.ejecutar();
    if (clics.joinable()) clics.join();
    ASSERT_EQ(codigo, 0);
    ASSERT_EQ(vistos.size(), 3u);
    EXPECT_EQ(vistos[0], std::nullopt);
    EXPECT_EQ(vistos[1], (armazon::Rectangulo{700, 5, 1, 1, true}));
    EXPECT_EQ(vistos[2], (armazon::Rectangulo{700, 5, 1, 1, true}));
}

}  // namespace
}  // namespace tirk::gtk::prueba

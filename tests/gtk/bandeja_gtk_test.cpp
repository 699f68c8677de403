// The tray icon on a status-notifier host: where the program takes the icon to be.

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "escenario.hpp"
#include "tests/apoyo/entorno.hpp"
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
        "Clic", g_variant_new("(s)", boton.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    g_object_unref(bus);
    if (r == nullptr) return {};
    const char* hecho = nullptr;
    g_variant_get(r, "(&s)", &hecho);
    std::string texto = hecho;
    g_variant_unref(r);
    return texto;
}

// What the program made of a host's left clicks, played by the stand-in watcher with these
// points after one that says none: the icon's rectangle after each click, and the monitor
// found at the last point given.
struct Vistos {
    std::vector<std::optional<armazon::RectanguloLogico>> rectangulos;
    std::optional<armazon::Monitor> monitor;
};
Vistos clics_con_puntos(const std::vector<std::string>& puntos) {
    const tirk::prueba::Falso vigilante({TIRK_FALSO_VIGILANTE});
    Escenario e;
    e.locales["/index.html"] = "<!doctype html><p>bandeja</p>";
    Vistos vistos;
    std::thread clics;
    e.al_preparar = [&](App& a, armazon::Ventana&) {
        auto b = armazon::ConstructorBandeja("tirk")
                     .tooltip("Tirk")
                     .menu_con_clic_izquierdo(false)
                     .al_evento_icono([&](App& app, const armazon::EventoBandeja& ev) {
                         if (ev.estado != armazon::EstadoBoton::Arriba) return;
                         auto r = app.bandeja_por_id("tirk")->rectangulo();
                         vistos.rectangulos.push_back(r ? *r : std::nullopt);
                         if (vistos.rectangulos.size() < puntos.size() + 1) return;
                         if (const auto& ultimo = vistos.rectangulos.back()) {
                             if (auto m = app.monitor_en({ultimo->x, ultimo->y}); m)
                                 vistos.monitor = *m;
                         }
                         app.salir(0);
                     })
                     .construir(a);
        ASSERT_TRUE(b) << b.error();
        // The item registers itself on the loop; the watcher then clicks from another client.
        clics = std::thread([&puntos] {
            for (int i = 0; i < 100 && clic("izquierdo@0,0") != "Activate"; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            for (const auto& p : puntos) clic("izquierdo@" + p);
        });
    };
    const int codigo = e.ejecutar();
    if (clics.joinable()) clics.join();
    EXPECT_EQ(codigo, 0);
    return vistos;
}

// A status-notifier item is never told where the host draws it; the point a host gives with its
// click (Xfce's panel does) stands for the icon, so that the quick-access panel opens beside it.
// A host that says (0, 0) knows nothing, and changes nothing.
TEST(GtkBandeja, ThePointAHostGivesWithItsClickStandsForTheIcon) {
    const auto vistos = clics_con_puntos({"300,5", "0,0"});
    ASSERT_EQ(vistos.rectangulos.size(), 3u);
    EXPECT_EQ(vistos.rectangulos[0], std::nullopt);
    EXPECT_EQ(vistos.rectangulos[1], (armazon::RectanguloLogico{300, 5, 1, 1}));
    EXPECT_EQ(vistos.rectangulos[2], (armazon::RectanguloLogico{300, 5, 1, 1}));
}

// On a desktop at scale 2 hosts give their points in the toolkit's logical pixels, as they draw:
// the point stays as given, and the monitor found there is the display's, at scale 2. GDK reads
// the scale when the display opens, so the case needs a process of its own, as ctest gives it.
TEST(GtkBandeja, AtScale2TheHostsPointIsTakenInLogicalPixels) {
    if (gdk_display_get_default() != nullptr)
        GTEST_SKIP() << "the display is open already; run this case alone";
    const tirk::prueba::EntornoPrestado escala("GDK_SCALE", "2");
    const auto vistos = clics_con_puntos({"300,5"});
    ASSERT_EQ(vistos.rectangulos.size(), 2u);
    EXPECT_EQ(vistos.rectangulos[1], (armazon::RectanguloLogico{300, 5, 1, 1}));
    ASSERT_TRUE(vistos.monitor);
    EXPECT_EQ(vistos.monitor->escala, 2.0);
    // The whole screen is one monitor here; its physical size holds the point twice over.
    EXPECT_GT(vistos.monitor->tamano.ancho, 600u);
    EXPECT_EQ(vistos.monitor->posicion, (armazon::PosicionFisica{0, 0}));
}

}  // namespace
}  // namespace tirk::gtk::prueba

// The viewer the quick-access panel's page opens, under openbox: how the window manager stacks
// and lists it, and its close told from the viewer's page to the panel's.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/apoyo/entorno.hpp"
#include "tests/e2e/banco.hpp"

namespace tirk::extremo {
namespace {

namespace fs = std::filesystem;

// A sanitized build with WebKit on a loaded machine is slow: these bound a hang, they measure
// nothing.
constexpr auto kArranque = 60s;
constexpr auto kPlazo = 30s;
constexpr const char* kEnlacePanel =
    "tirk://acceso-rapido/acme/0f8fad5b-d9cb-469f-a165-70867728950e";

// The window the window manager stacks with this role (the program's window label).
std::optional<unsigned long> ventana_con_rol(const std::string& rol) {
    for (const auto id : pila_del_gestor())
        if (propiedad_x(id, "WM_WINDOW_ROLE").find("\"" + rol + "\"") != std::string::npos)
            return id;
    return std::nullopt;
}

// Whether `arriba` is stacked above `abajo`.
bool encima(unsigned long arriba, unsigned long abajo) {
    const auto pila = pila_del_gestor();
    const auto a = std::find(pila.begin(), pila.end(), arriba);
    const auto b = std::find(pila.begin(), pila.end(), abajo);
    return a != pila.end() && b != pila.end() && a > b;
}

class ExtremoVisor : public ::testing::Test {
  protected:
    Servicio servicio{kAnfitrion, kPuerto};
    Carpeta carpeta;
    Gestor gestor;
    std::unique_ptr<Programa> programa;
    std::optional<prueba::EntornoPrestado> acceso_activo;

    void SetUp() override { acceso_activo.emplace("TIRK_PRUEBA_ACCESO_ACTIVO", "1"); }
    void TearDown() override { acceso_activo.reset(); }

    // The program up with its service page, then the panel opened by a link handed over by a
    // second launch, its page listening.
    void abrir_panel() {
        std::ifstream f(fs::path(TIRK_FIXTURA) / "barra.html");
        servicio.pagina("/barra.html", std::string(std::istreambuf_iterator<char>(f), {}));
        servicio.arrancar();
        programa = std::make_unique<Programa>(carpeta);
        ASSERT_TRUE(servicio.esperar("lista", kArranque)) << programa->salida();
        Programa segundo(carpeta, {kEnlacePanel}, "segundo");
        ASSERT_EQ(segundo.esperar_fin(kArranque), std::optional<int>(0)) << segundo.salida();
        ASSERT_TRUE(servicio.esperar("panel_escuchando", kArranque)) << programa->salida();
    }

    // Runs a command from the page of `papel` ("panel" or "visor"); its report.
    Json invocar(const std::string& papel, const std::string& comando) {
        const auto desde = servicio.cuantos();
        servicio.ordenar({{"tipo", "invocar"}, {"comando", comando}, {"args", Json::object()}},
                         papel);
        const auto r = servicio.esperar(
            std::vector<std::string>{papel + "_permitido", papel + "_rechazado"}, kPlazo, desde);
        if (!r) {
            ADD_FAILURE() << comando << " from the " << papel << " got no answer; "
                          << programa->salida();
            return nullptr;
        }
        return *r;
    }

    // The viewer opened from the panel, its page up: the window manager's ids of the main
    // window and of the viewer.
    std::optional<std::pair<unsigned long, unsigned long>> abrir_visor() {
        const auto r = invocar("panel", "tirk_visor_abrir");
        EXPECT_EQ(r.value("tipo", ""), "panel_permitido") << r.dump();
        EXPECT_EQ(r["datos"].value("respuesta", Json("sin respuesta")), nullptr) << r.dump();
        const auto cargada = servicio.esperar("visor_escuchando", kArranque);
        EXPECT_TRUE(cargada) << programa->salida();
        std::optional<unsigned long> principal, visor;
        esperar(
            [&] {
                principal = ventana_con_rol("principal");
                visor = ventana_con_rol("visor");
                return principal && visor;
            },
            kPlazo);
        if (!principal || !visor) {
            ADD_FAILURE() << "the window manager does not list the main window and the viewer";
            return std::nullopt;
        }
        return std::pair(*principal, *visor);
    }
};

// "tirk_visor_abrir" from the panel: a window titled with the product's name on the web
// origin's "barra.html?visor", which the window manager keeps above the main window even when
// the main window is activated, leaves out of the taskbar, decorates and does not let resize.
TEST_F(ExtremoVisor, SeAbreSobreLaVentanaPrincipal) {
    ASSERT_NO_FATAL_FAILURE(abrir_panel());
    const auto ventanas = abrir_visor();
    ASSERT_TRUE(ventanas);
    const auto [principal, visor] = *ventanas;
    const auto cargada = servicio.esperar("visor_cargada", 1ms);
    ASSERT_TRUE(cargada);
    EXPECT_EQ((*cargada)["datos"]["direccion"], "http://127.0.0.1:27800/barra.html?visor");

    EXPECT_NE(propiedad_x(visor, "_NET_WM_NAME").find("= \"Tirk\""), std::string::npos)
        << propiedad_x(visor, "_NET_WM_NAME");
    const auto estado = propiedad_x(visor, "_NET_WM_STATE");
    for (const char* marca : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"})
        EXPECT_NE(estado.find(marca), std::string::npos) << estado;
    EXPECT_EQ(propiedad_x(principal, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"),
              std::string::npos);
    // Openbox offers no resize for a window whose least and greatest sizes are the same.
    const auto acciones = propiedad_x(visor, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE(acciones.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << acciones;
    EXPECT_EQ(acciones.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << acciones;
    const auto marco = propiedad_x(visor, "_NET_FRAME_EXTENTS");
    EXPECT_EQ(marco.find("= 0, 0, 0, 0"), std::string::npos) << "no frame: " << marco;

    EXPECT_TRUE(esperar([&] { return encima(visor, principal); }, kPlazo));
    // Openbox raises a window it activates before it marks it active.
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(principal)}));
    EXPECT_TRUE(encima(visor, principal)) << "the activated main window went over the viewer";
}

// "tirk_visor_cerrar" is the viewer's to send, not the panel's; from the viewer it reaches the
// panel's page as "tirk:visor-cerrado", and the window stays until its release.
TEST_F(ExtremoVisor, SuCierreLlegaAlPanel) {
    ASSERT_NO_FATAL_FAILURE(abrir_panel());
    const auto ventanas = abrir_visor();
    ASSERT_TRUE(ventanas);

    const auto ajeno = invocar("panel", "tirk_visor_cerrar");
    EXPECT_EQ(ajeno.value("tipo", ""), "panel_rechazado") << ajeno.dump();
    EXPECT_EQ(ajeno["datos"].value("error", ""), "Command tirk_visor_cerrar not allowed by ACL");
    EXPECT_FALSE(servicio.esperar("panel_visor_cerrado", 1ms));

    const auto desde = servicio.cuantos();
    const auto r = invocar("visor", "tirk_visor_cerrar");
    EXPECT_EQ(r.value("tipo", ""), "visor_permitido") << r.dump();
    EXPECT_EQ(r["datos"].value("respuesta", Json("sin respuesta")), nullptr) << r.dump();
    const auto cerrado = servicio.esperar("panel_visor_cerrado", kPlazo, desde);
    ASSERT_TRUE(cerrado) << programa->salida();
    EXPECT_EQ((*cerrado)["datos"], nullptr);
    EXPECT_EQ(ventana_con_rol("visor"), ventanas->second);
}

}  // namespace
}  // namespace tirk::extremo

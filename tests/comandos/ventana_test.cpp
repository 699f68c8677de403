// The window actions on "principal", whoever calls them.

#include "comandos/ventana.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "banco.hpp"

namespace tirk {
namespace {

using armazon::Json;
using armazon::PosicionFisica;
namespace p = armazon::peticion;

class Ventana : public prueba::BancoPropios {
  protected:
    void SetUp() override {
        BancoPropios::SetUp();
        construir_con_ventanas();
    }
    memoria::VentanaMemoria& principal() { return *motor->ventana("principal"); }
    // Shown at its normal size, nothing asked of it yet.
    void normal() {
        auto& v = principal();
        v.visible = true;
        v.minimizada = v.maximizada = v.pantalla_completa = false;
        v.peticiones.clear();
    }
    memoria::Llamado accion(std::string_view nombre, Json extra = Json::object()) {
        extra["accion"] = std::string(nombre);
        return invocar("acceso-rapido", "tirk_ventana", std::move(extra));
    }
};

TEST_F(Ventana, CadaAccionPideLoSuyoYRespondeElMaximizado) {
    struct Caso {
        std::string_view accion;
        bool maximizada_antes;
        bool enfocada;
        std::function<void(const memoria::VentanaMemoria&)> comprobar;
        bool maximizada_despues;
    };
    const Caso casos[] = {
        {"estado", true, false, [](auto& v) { EXPECT_TRUE(v.peticiones.empty()); }, true},
        {"estado", false, false, [](auto& v) { EXPECT_TRUE(v.peticiones.empty()); }, false},
        {"normal", false, false,
         [](auto& v) {
             ASSERT_EQ(v.template pedidas<p::PantallaCompleta>().size(), 1u);
             EXPECT_FALSE(v.template pedidas<p::PantallaCompleta>()[0].activa);
         },
         false},
        {"completa", false, false,
         [](auto& v) { EXPECT_TRUE(v.template pedidas<p::PantallaCompleta>().at(0).activa); },
         false},
        {"minimizar", false, false,
         [](auto& v) { EXPECT_EQ(v.template pedidas<p::Minimizar>().size(), 1u); }, false},
        {"maximizar", false, false,
         [](auto& v) { EXPECT_EQ(v.template pedidas<p::Maximizar>().size(), 1u); }, true},
        {"maximizar", true, false,
         [](auto& v) { EXPECT_EQ(v.template pedidas<p::Desmaximizar>().size(), 1u); }, false},
        {"atencion", false, false,
         [](auto& v) { EXPECT_TRUE(v.template pedidas<p::Atencion>().at(0).critica); }, false},
        {"atencion", false, true, [](auto& v) { EXPECT_TRUE(v.peticiones.empty()); }, false},
        {"disposiciones", false, false, [](auto& v) { EXPECT_TRUE(v.peticiones.empty()); }, false},
    };
    for (const auto& c : casos) {
        principal().peticiones.clear();
        principal().maximizada = c.maximizada_antes;
        principal().enfocada = c.enfocada;
        auto l = accion(c.accion);
        SCOPED_TRACE(std::string(c.accion));
        c.comprobar(principal());
        EXPECT_EQ(l.valor(), (Json{{"maximizada", c.maximizada_despues}}));
    }
}

TEST_F(Ventana, MaximizarSinPoderPreguntarMaximizaYElMaximizadoDesconocidoEsFalso) {
    motor->fallar_consulta("principal", armazon::Consulta::Maximizada, "sin respuesta");
    auto l = accion("maximizar");
    EXPECT_EQ(principal().pedidas<p::Maximizar>().size(), 1u);
    EXPECT_EQ(l.valor(), (Json{{"maximizada", false}}));
}

TEST_F(Ventana, NegativasYFallosDelShell) {
    EXPECT_EQ(error_de(accion("Menu")), "accion_desconocida");
    EXPECT_EQ(error_de(accion("menu")), "sin_menu");
    motor->fallar_peticion<p::Minimizar>("principal", "no se pudo minimizar");
    EXPECT_EQ(error_de(accion("minimizar")), "no se pudo minimizar");
    // "x" and "y" are read for every action.
    EXPECT_EQ(error_de(accion("estado", Json{{"y", "40"}})),
              "invalid args `y` for command `tirk_ventana`: invalid type: string \"40\", "
              "expected f64");
    EXPECT_TRUE(error_de(invocar("principal", "tirk_ventana", Json::object()))
                    .starts_with("invalid args `accion`"));
    ASSERT_TRUE(app->ventana("principal")->destruir());
    EXPECT_EQ(error_de(accion("Menu")), "sin_ventana");
}

TEST_F(Ventana, ElMenuSaleEnLaPosicionPedidaO12Y40) {
    ASSERT_TRUE(app->fijar_menu(armazon::Menu()));
    const std::pair<Json, armazon::PosicionLogica> casos[] = {
        {Json::object(), {12, 40}},
        {Json{{"x", 0}}, {0, 40}},
        {Json{{"x", nullptr}, {"y", 7.5}}, {12, 7.5}},
    };
    for (const auto& [extra, posicion] : casos) {
        principal().peticiones.clear();
        EXPECT_TRUE(accion("menu", extra).exito());
        const auto emergentes = principal().pedidas<p::MenuEmergente>();
        ASSERT_EQ(emergentes.size(), 1u);
        EXPECT_EQ(emergentes[0].posicion, posicion);
    }
}

TEST_F(Ventana, CerrarSePideDespuesDeResponder) {
    auto l = accion("cerrar");
    EXPECT_EQ(l.valor(), (Json{{"maximizada", false}}));
    EXPECT_TRUE(principal().pedidas<p::Cerrar>().empty());
    motor->vaciar();
    EXPECT_EQ(motor->historial()[0]->pedidas<p::Cerrar>().size(), 1u);
}

TEST_F(Ventana, DisposicionesMandaWinZYAvisaSiNoEntraron) {
    EXPECT_TRUE(accion("disposiciones").exito());
    const auto envios = sistema.teclas->envios();
    ASSERT_EQ(envios.size(), 1u);
    EXPECT_EQ(envios[0],
              (std::vector<sistema::EntradaTecla>{{0x5B, 0}, {0x5A, 0}, {0x5A, 2}, {0x5B, 2}}));
    EXPECT_TRUE(registros->mensajes().empty());

    sistema.teclas = std::make_shared<memoria::InyectorTeclasMemoria>(1);
    motor = std::make_shared<memoria::Motor>();
    construir_propios();
    ventana("principal");
    EXPECT_TRUE(invocar("principal", "tirk_ventana", Json{{"accion", "disposiciones"}}).exito());
    EXPECT_EQ(registros->mensajes(),
              (std::vector<std::string>{"disposiciones: el sistema aceptó 1 de 4 teclas"}));
}

TEST_F(Ventana, SacudirSoloUnaVentanaVisibleDeTamanoNormal) {
    struct Caso {
        std::string_view que;
        std::function<void(memoria::VentanaMemoria&)> preparar;
    };
    const Caso casos[] = {
        {"oculta", [](auto& v) { v.visible = false; }},
        {"minimizada", [](auto& v) { v.minimizada = true; }},
        {"maximizada", [](auto& v) { v.maximizada = true; }},
        {"pantalla completa", [](auto& v) { v.pantalla_completa = true; }},
    };
    for (const auto& c : casos) {
        normal();
        c.preparar(principal());
        EXPECT_TRUE(accion("sacudir").exito()) << c.que;
        EXPECT_TRUE(principal().pedidas<p::Posicion>().empty()) << c.que;
    }
    normal();
    motor->fallar_consulta("principal", armazon::Consulta::Visible, "sin respuesta");
    EXPECT_TRUE(accion("sacudir").exito());
    EXPECT_TRUE(principal().pedidas<p::Posicion>().empty());
}

TEST_F(Ventana, SacudirMueveEnOtroHiloYDevuelveLaVentanaASuSitio) {
    principal().posicion = {100, 50};
    principal().escala = 1.5;
    EXPECT_TRUE(accion("sacudir").exito());
    // The shake posts its moves from its own thread; they run as the loop turns.
    while (principal().pedidas<p::Posicion>().size() < kDesplazamientosZumbido.size() + 1) {
        if (!motor->paso()) std::this_thread::yield();
    }
    std::vector<std::int32_t> xs;
    for (const auto& m : principal().pedidas<p::Posicion>()) {
        EXPECT_EQ(m.posicion.y, 50);
        xs.push_back(m.posicion.x);
    }
    EXPECT_EQ(xs, (std::vector<std::int32_t>{100, 109, 112, 108, 100, 92, 89,  92,  100,
                                             106, 109, 106, 100, 94,  92, 94,  100, 105,
                                             106, 105, 100, 95,  94,  97, 100, 100}));
}

TEST_F(Ventana, UnMovimientoQueFallaDetieneElZumbidoYLaDevuelve) {
    zumbido_ventana(*app->ventana("principal"), PosicionFisica{10, 20}, 1.0);
    EXPECT_EQ(principal().pedidas<p::Posicion>().size(), 26u);
    principal().peticiones.clear();
    motor->fallar_peticion<p::Posicion>("principal", "fuera de la pantalla");
    zumbido_ventana(*app->ventana("principal"), PosicionFisica{10, 20}, 1.0);
    EXPECT_EQ(principal().pedidas<p::Posicion>().size(), 2u);
    EXPECT_EQ(registros->mensajes(),
              (std::vector<std::string>{
                  "zumbido: no se pudo mover la ventana: fuera de la pantalla",
                  "zumbido: no se pudo devolver la ventana a su sitio: fuera de la pantalla"}));
}

}  // namespace
}  // namespace tirk

// The event catalogue: payload forms as the pages receive them, and what a sender gets and logs
// when the window is missing.

#include "comandos/eventos.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "banco.hpp"

namespace tirk {
namespace {

using armazon::Json;

TEST(CargasDeEventos, FormasDelCatalogo) {
    struct Caso {
        Json carga;
        std::string_view texto;
    };
    const Caso casos[] = {
        {carga::ping(), "{}"},
        {carga::navegar("/t/acme/c/x"), R"({"ruta":"/t/acme/c/x"})"},
        {carga::sala_cerrada(), R"({"tipo":"cerrada"})"},
        {carga::acceso_abrir(std::nullopt), R"({"id":null})"},
        {carga::acceso_abrir("acme:x"), R"({"id":"acme:x"})"},
        {carga::acceso_fijar("acme", "c", true), R"({"canal":"c","fijar":true,"org":"acme"})"},
        {carga::acceso_reordenar({"b", "a"}), R"({"ids":["b","a"]})"},
        {carga::abrir_ajustes(), R"({"seccion":"acceso-rapido"})"},
        {carga::acceso_menu("llamar", "acme", "c"),
         R"({"accion":"llamar","canal":"c","org":"acme"})"},
        {carga::menu("abrir-subidas"), R"({"accion":"abrir-subidas"})"},
        {carga::arrastre_fallo("a.png", "disco"), R"({"motivo":"disco","nombre":"a.png"})"},
        {carga::maximizada(false), R"({"maximizada":false})"},
        {carga::enfoque(true), R"({"visible":true})"},
        {carga::transparencia(true), R"({"reducida":true})"},
        {carga::vidrio(true, 70, "ninguno"),
         R"({"activo":true,"intensidad":70,"material":null,"tipo":"ninguno"})"},
        {carga::descargas(Json::array(), std::nullopt), R"({"lista":[],"nueva":null})"},
        {carga::descargas(Json::array(), "d1"), R"({"lista":[],"nueva":"d1"})"},
        {carga::salida_audio("altavoz"), R"({"tipo":"altavoz"})"},
        {carga::nube_vuelta_ticket("drive", "t1"), R"({"proveedor":"drive","ticket":"t1"})"},
        {carga::nube_vuelta_error("drive", "negado"), R"({"error":"negado","proveedor":"drive"})"},
        {carga::nube_seleccion("listo", "r"), R"({"estado":"listo","ref":"r"})"},
    };
    for (const auto& c : casos) EXPECT_EQ(json::escribir(c.carga), c.texto);
    EXPECT_EQ(script_evento_dom(evento::kNubeSeleccion, carga::nube_seleccion("cancelado", "r")),
              R"(window.dispatchEvent(new CustomEvent("tirk:nube-seleccion", { detail: )"
              R"({"estado":"cancelado","ref":"r"} }));)");
}

class EnvioDeEventos : public prueba::Banco {};

TEST_F(EnvioDeEventos, AUnaVentanaQueNoExisteEsUnFalloQueElEmisorRegistra) {
    construir();
    ventana("principal");
    ASSERT_TRUE(emitir_a_ventana(*app, "principal", evento::kPing, carga::ping()));
    const auto ping = motor->ventana("principal")->eventos_llamados("tirk:ping");
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].carga, Json::object());

    auto r = emitir_a_ventana_o_avisar(*app, "acceso-rapido", evento::kAccesoOculto, nullptr,
                                       "tirk_lib::acceso_app", aviso_evento::kAccesoOculto);
    EXPECT_FALSE(r);
    const auto lineas = registros->registros();
    ASSERT_EQ(lineas.size(), 1u);
    const auto& linea = lineas[0];
    EXPECT_EQ(linea.nivel, log::Nivel::warn);
    EXPECT_EQ(linea.objetivo, "tirk_lib::acceso_app");
    EXPECT_EQ(linea.mensaje,
              "acceso rápido: el panel no supo que se ocultó: window `acceso-rapido` not found");
}

TEST_F(EnvioDeEventos, ATodasLasVentanas) {
    construir();
    ventana("principal");
    ventana("acceso-rapido");
    ASSERT_TRUE(emitir_a_todas_o_avisar(*app, evento::kVidrio, carga::vidrio(false, 70, "ninguno"),
                                        "tirk_lib", aviso_evento::kVidrio));
    for (auto etiqueta : {"principal", "acceso-rapido"}) {
        const auto recibidos = motor->ventana(etiqueta)->eventos_llamados("tirk:vidrio");
        ASSERT_EQ(recibidos.size(), 1u) << etiqueta;
        EXPECT_EQ(recibidos[0].carga["activo"], false);
    }
    EXPECT_TRUE(registros->registros().empty());
    EXPECT_EQ(aviso_evento::menu("zoom"), "no se pudo mandar «zoom» a la web");
}

// A deep link's route is outside input, and the warning goes out in a remote report: only its
// first segment, when that is a plain word, is quoted.
TEST(AvisosDeEventos, NavegarCitaSoloElPrimerTramoDeLaRuta) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"/t/acme/c/canal", "/t/…"},
        {"/t", "/t"},
        {"client/T0123/C0456", "client/…"},
        {"/t?token=abc", "/t…"},
        {"/ana@x.example/p", "/…"},
        {"/trkp_abcdefghijklmnopqrstuvwxyz/x", "/…"},
        {"", "(ruta vacía)"},
    };
    for (const auto& [ruta, citada] : casos) {
        EXPECT_EQ(aviso_evento::navegar(ruta), fmt::format("no se pudo pedir navegar a {}", citada))
            << ruta;
    }
}

}  // namespace
}  // namespace tirk

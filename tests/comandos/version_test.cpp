// What the page learns about the native side, and its heartbeat into the recovery state.

#include <gtest/gtest.h>

#include "banco.hpp"
#include "comandos/propios.hpp"
#include "comun/json.hpp"
#include "nucleo/actualizacion_lista.hpp"
#include "nucleo/recuperar_estado.hpp"

namespace tirk {
namespace {

using armazon::Json;
using namespace std::chrono_literals;

TEST(NumeroDeCompilacion, TresPartesPequenas) {
    const std::pair<std::string_view, std::uint32_t> casos[] = {
        {"0.42.0", 4200},
        {"1.2.3", 10203},
        {"999.99.99", 9999999},
        {"1000.0.0", 0},
        {"1.100.0", 0},
        {"1.2.100", 0},
        {"1.2", 0},
        {"1.2.3-4", 0},
        {"1.2.3+x", 0},
        {"1..3", 0},
        {"", 0},
        {"1.2.x", 0},
        {"1-2+3", 10203},
        {"4294967296.0.0", 0},
    };
    for (const auto& [texto, esperado] : casos) {
        EXPECT_EQ(numero_de_compilacion(texto), esperado) << texto;
    }
}

class Version : public prueba::BancoPropios {};

TEST_F(Version, ObjetoDeVersionYCanalSegunElPaquete) {
    for (bool paquete : {false, true}) {
        empaquetada = paquete;
        motor = std::make_shared<memoria::Motor>();
        construir_propios();
        ventana("principal");
        auto v = invocar("principal", "tirk_version", Json::object());
        auto c = invocar("principal", "tirk_canal_distribucion", Json::object());
        const std::string canal = paquete ? "msstore" : "win_directa";
        EXPECT_EQ(json::escribir(*v.valor()),
                  R"({"actualizacion_lista":null,"arquitectura":"x86_64",)"
                  R"("avisos_con_sonido":false,"barra_nativa":null,"build":4200,"canal":")" +
                      canal +
                      R"(","capacidades":["selector","reinicio_discreto","sesion_activa",)"
                      R"("globos","iframes","sala_ventana","avisos_con_acciones","acceso_rapido",)"
                      R"("nube_vinculo","menu_admin","salida_audio","pantalla"],)"
                      R"("plataforma":"windows","version":"0.42.0"})");
        EXPECT_EQ(c.valor(), Json(paquete ? "microsoft_store" : "directa"));
    }
}

TEST_F(Version, ActualizacionListaSoloConUnaVersionLegible) {
    construir_propios();
    ventana("principal");
    const auto lista = [&] {
        return invocar("principal", "tirk_version", Json::object())
            .valor()
            ->at("actualizacion_lista");
    };
    EXPECT_EQ(lista(), nullptr);  // state not registered
    ASSERT_TRUE(app->gestionar<ActualizacionLista>());
    auto& estado = app->estado<ActualizacionLista>();
    EXPECT_EQ(lista(), nullptr);
    **estado.version.bloquear() = "0.43.0";
    EXPECT_EQ(lista(), "0.43.0");
    estado.version.envenenar_para_prueba();
    EXPECT_EQ(lista(), nullptr);
}

struct CasoLatido {
    std::string_view que;
    std::string ventana;
    Json argumentos;
    bool registra;
    std::optional<std::string> version;  // after the call; the previous one is "1.0.0"
};

TEST_F(Version, ElLatidoDeLaPrincipalMarcaVidaYGuardaUnaVersionValida) {
    const CasoLatido casos[] = {
        {"versión válida", "principal", Json{{"version", "2.14.0-rc.1"}}, true, "2.14.0-rc.1"},
        {"con espacio", "principal", Json{{"version", "2.14 beta"}}, true, "1.0.0"},
        {"65 bytes", "principal", Json{{"version", std::string(65, 'a')}}, true, "1.0.0"},
        {"64 bytes", "principal", Json{{"version", std::string(64, 'a')}}, true,
         std::string(64, 'a')},
        {"vacía", "principal", Json{{"version", ""}}, true, "1.0.0"},
        {"no ascii", "principal", Json{{"version", "2.0.ñ"}}, true, "1.0.0"},
        {"sin versión", "principal", Json::object(), true, "1.0.0"},
        {"nula", "principal", Json{{"version", nullptr}}, true, "1.0.0"},
        {"desde la sala", "sala-pantalla", Json{{"version", "9.9.9"}}, false, "1.0.0"},
        {"desde el panel", "acceso-rapido", Json::object(), false, "1.0.0"},
    };
    for (const auto& c : casos) {
        motor = std::make_shared<memoria::Motor>();
        construir_propios();
        ventana("principal");
        ventana("sala-pantalla");
        ventana("acceso-rapido");
        ASSERT_TRUE(app->gestionar<recuperar::Estado>(false));
        auto& estado = app->estado<recuperar::Estado>();
        {
            auto v = estado.vigia.bloquear();
            (*v)->version_web = "1.0.0";
            (*v)->en_carga = true;
            (*v)->ping = recuperar::PingPendiente{100, 15'000};
        }
        reloj->avanzar(5'000ms);
        auto l = invocar(c.ventana, "tirk_latido", c.argumentos);
        EXPECT_EQ(l.valor(), Json(nullptr)) << c.que;
        auto v = estado.vigia.bloquear();
        EXPECT_EQ((*v)->ultimo_latido_ms, c.registra ? 5'000u : 0u) << c.que;
        EXPECT_EQ((*v)->latido_visto, c.registra) << c.que;
        EXPECT_EQ((*v)->en_carga, !c.registra) << c.que;
        EXPECT_EQ((*v)->ping.has_value(), !c.registra) << c.que;
        EXPECT_EQ((*v)->version_web, c.version) << c.que;
    }
}

TEST_F(Version, ElLatidoNoSeQuejaSinEstadoNiConElCerrojoEnvenenado) {
    construir_propios();
    ventana("principal");
    EXPECT_EQ(invocar("principal", "tirk_latido", Json::object()).valor(), Json(nullptr));
    ASSERT_TRUE(app->gestionar<recuperar::Estado>(false));
    auto& estado = app->estado<recuperar::Estado>();
    estado.vigia.envenenar_para_prueba();
    EXPECT_EQ(invocar("principal", "tirk_latido", Json{{"version", "2.0"}}).valor(), Json(nullptr));
    EXPECT_FALSE(estado.vigia.bloquear_aun_envenenado()->latido_visto);
    // A mistyped version is the shell's argument error, also from the main window.
    EXPECT_EQ(error_de(invocar("principal", "tirk_latido", Json{{"version", 2}})),
              "invalid args `version` for command `tirk_latido`: invalid type: integer `2`, "
              "expected a string");
}

}  // namespace
}  // namespace tirk

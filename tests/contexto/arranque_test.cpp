// The generated context as the shell starts from it, on the headless back end: the
// shell opens no window by itself, serves the embedded pages, and checks every page call
// against the built-in grants and the four capabilities that setup adds.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contexto/activos.hpp"
#include "contexto/capacidades.hpp"
#include "contexto/contexto.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/ventana.hpp"
#include "plataforma/memoria/motor.hpp"
#include "variante/variante.hpp"

namespace tirk::contexto {
namespace {

using armazon::Json;

constexpr const char* kWeb = "https://app.tirk.chat/t/org/c/canal";

class Arranque : public ::testing::Test {
  protected:
    void SetUp() override {
        auto r = armazon::Constructor()
                     .manejador_invocacion([this](armazon::Invocacion inv) {
                         llamados.push_back(inv.etiqueta_ventana() + " " + inv.comando());
                         inv.respondedor().resolver(nullptr);
                         return true;
                     })
                     .preparar([](armazon::App& aplicacion) -> armazon::Hecho {
                         const auto patron = patron_remoto(variante::actual().origen_web);
                         if (!patron) return std::unexpected(patron.error());
                         for (const auto& c : capacidades_en_ejecucion(*patron)) {
                             if (auto h = aplicacion.agregar_capacidad(c); !h) return h;
                         }
                         return {};
                     })
                     .construir(contexto_generado(activos_incrustados()), motor);
        ASSERT_TRUE(r) << r.error();
        app.emplace(*r);
        app->preparar_ejecucion([](armazon::App&, const armazon::EventoEjecucion&) {});
    }

    void ventana(const std::string& etiqueta, const std::string& ruta) {
        const auto v =
            armazon::ConstructorVentana(*app, etiqueta, armazon::PaginaLocal{ruta}).construir();
        ASSERT_TRUE(v) << v.error();
    }

    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    std::optional<armazon::App> app;
    std::vector<std::string> llamados;
};

TEST_F(Arranque, LaConfiguracionNoAbreNingunaVentana) {
    EXPECT_TRUE(motor->historial().empty());
    motor->arrancar();
    motor->vaciar();
    EXPECT_TRUE(motor->historial().empty());
    EXPECT_TRUE(app->ventanas().empty());
}

TEST_F(Arranque, LaPaginaDeInicioPuedeCubrirseYLaWebNo) {
    motor->arrancar();
    ventana("principal", "index.html");
    auto local =
        motor->jugar_invocacion("principal", "tirk_carga_cubrir", Json{{"imagen", "primero"}});
    motor->vaciar();
    EXPECT_TRUE(local.exito()) << local.error().value_or("");

    motor->jugar_carga("principal", kWeb, armazon::FaseCarga::Iniciada);
    auto remota =
        motor->jugar_invocacion("principal", "tirk_carga_cubrir", Json{{"imagen", "primero"}});
    auto lista = motor->jugar_invocacion("principal", "tirk_web_lista", Json{{"motivo", "web"}});
    motor->vaciar();
    EXPECT_EQ(remota.error(),
              std::optional<std::string>("Command tirk_carga_cubrir not allowed by ACL"));
    EXPECT_TRUE(lista.exito());
    EXPECT_EQ(llamados, (std::vector<std::string>{"principal tirk_carga_cubrir",
                                                  "principal tirk_web_lista"}));
}

TEST_F(Arranque, LaVentanaDeLlamadaSoloEnviaSuMensaje) {
    motor->arrancar();
    ventana("llamada-entrante", "llamada.html?llamada=1&nombre=Ana&idioma=es");
    auto mensaje =
        motor->jugar_invocacion("llamada-entrante", "tirk_llamada_mensaje",
                                Json{{"mensaje", {{"tipo", "contestar"}, {"llamada", "1"}}}});
    auto version = motor->jugar_invocacion("llamada-entrante", "tirk_version", Json::object());
    auto escuchar = motor->jugar_escuchar("llamada-entrante", "tirk:llamada");
    motor->vaciar();
    EXPECT_TRUE(mensaje.exito());
    EXPECT_EQ(version.error(),
              std::optional<std::string>("Command tirk_version not allowed by ACL"));
    EXPECT_FALSE(escuchar.exito());
}

TEST_F(Arranque, ElOrigenLocalSirveLasPaginasIncrustadas) {
    const std::pair<std::string, std::string> casos[] = {
        {"/", "/index.html"},
        {"/llamada.html?llamada=1", "/llamada.html"},
        {"/llamada", "/llamada.html"},
        {"/carga", "/index.html"},
    };
    for (const auto& [ruta, clave] : casos) {
        const auto r = motor->pedir_local(ruta);
        ASSERT_TRUE(r) << ruta << ": " << r.error();
        EXPECT_EQ(r->clave, clave);
        EXPECT_EQ(r->tipo, "text/html");
    }
    const std::pair<std::string, std::string> medios[] = {
        {"/carga/giro.webm", "video/webm"},
        {"/carga/giro-final.webp", "image/webp"},
        {"/carga/giro-primero.png", "image/png"},
    };
    for (const auto& [clave, tipo] : medios) {
        if (buscar_activo(activos_incrustados(), clave) == nullptr) continue;
        const auto r = motor->pedir_local(clave);
        ASSERT_TRUE(r) << clave;
        EXPECT_EQ(r->clave, clave);
        EXPECT_EQ(r->tipo, tipo);
    }
}

}  // namespace
}  // namespace tirk::contexto

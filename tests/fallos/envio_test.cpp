#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "comun/async.hpp"
#include "comun/reloj.hpp"
#include "fallos/fallos.hpp"
#include "servidor_prueba.hpp"

namespace tirk {
namespace {

using prueba::CarpetaTemporal;
using prueba::ServidorPrueba;
using namespace std::chrono_literals;

json::Valor evento_de_prueba() {
    return armar_evento(log::Nivel::error, "algo falló", "tirk_lib::prueba", false);
}

constexpr std::string_view kCabecera =
    "Sentry sentry_version=7, sentry_key=k1, sentry_client=tirk-escritorio/0.42.0";

TEST(Post, DevuelveElEstadoQueContesteElServicio) {
    for (const int estado : {200, 202, 429, 500}) {
        ServidorPrueba servidor(estado);
        ASSERT_TRUE(servidor.valido());
        const auto evento = evento_de_prueba();
        const auto resultado =
            post_evento_sentry(servidor.url(), std::string(kCabecera), evento, 10s);
        ASSERT_TRUE(resultado.has_value()) << resultado.error();
        EXPECT_EQ(*resultado, estado);
        const auto recibidos = servidor.recibidos();
        ASSERT_EQ(recibidos.size(), 1U);
        EXPECT_EQ(recibidos[0].auth, kCabecera);
        EXPECT_EQ(recibidos[0].tipo, "application/json");
        EXPECT_EQ(recibidos[0].agente, kClienteInforme);
        EXPECT_EQ(recibidos[0].cuerpo, json::escribir(evento));
    }
}

TEST(Post, UnServidorQueNoContestaAgotaElLimite) {
    ServidorPrueba servidor;
    servidor.retener();
    // The HTTP client keeps real time; the limit under test is its own.
    const auto resultado =
        post_evento_sentry(servidor.url(), std::string(kCabecera), evento_de_prueba(), 300ms);
    ASSERT_FALSE(resultado.has_value());
    EXPECT_NE(resultado.error().find("imed out"), std::string::npos) << resultado.error();
}

// The answer's body is never waited for: a report the service took is delivered.
TEST(Post, UnCuerpoQueTardaNoRetieneElEnvio) {
    ServidorPrueba servidor(202);
    servidor.retrasar_cuerpo();
    const auto resultado =
        post_evento_sentry(servidor.url(), std::string(kCabecera), evento_de_prueba(), 2s);
    ASSERT_TRUE(resultado.has_value()) << resultado.error();
    EXPECT_EQ(*resultado, 202);
}

// A remote trace report goes out on a thread of its own, never on the runtime whose pools the
// exit joins: a service that does not answer cannot hold the exit.
TEST(Post, ElRastroNoUsaLosHilosQueLaSalidaEspera) {
    auto manual = Ejecutor::manual(std::make_shared<RelojManual>());
    fijar_ejecutor_del_proceso(manual);
    ServidorPrueba servidor;
    servidor.retener();
    tarea_enviar_rastro(servidor.url(), std::string(kCabecera), evento_de_prueba());
    EXPECT_TRUE(servidor.esperar_recibidos(1));
    EXPECT_EQ(manual->ejecutar_pendientes(), 0U);
    fijar_ejecutor_del_proceso(nullptr);
}

TEST(Post, FallosDeConexionYCabecerasNoValidas) {
    // A port nobody listens on: the server is gone once it is destroyed.
    std::string url;
    {
        ServidorPrueba servidor;
        url = servidor.url();
    }
    const auto sin_nadie = post_evento_sentry(url, std::string(kCabecera), evento_de_prueba(), 5s);
    ASSERT_FALSE(sin_nadie.has_value());
    EXPECT_FALSE(sin_nadie.error().empty());

    // A line break in the key would smuggle a header of its own.
    ServidorPrueba servidor;
    for (const auto& cabecera : {std::string("Sentry sentry_key=a\r\nX-Otra: 1"),
                                 std::string("a\nb"), std::string("a\0b", 3)}) {
        const auto r = post_evento_sentry(servidor.url(), cabecera, evento_de_prueba(), 5s);
        EXPECT_FALSE(r.has_value());
    }
    EXPECT_TRUE(servidor.recibidos().empty());

    const auto mala =
        post_evento_sentry("no es una url", std::string(kCabecera), evento_de_prueba(), 5s);
    EXPECT_FALSE(mala.has_value());
}

class PostTls : public ::testing::Test {
  protected:
    void SetUp() override {
        certificado_ = carpeta_.ruta() / "cert.pem";
        clave_ = carpeta_.ruta() / "clave.pem";
        const auto orden =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
            clave_.string() + "' -out '" + certificado_.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(orden.c_str()), 0) << "openssl no pudo hacer el certificado";
    }

    CarpetaTemporal carpeta_;
    std::filesystem::path certificado_;
    std::filesystem::path clave_;
};

TEST_F(PostTls, VerificaElCertificadoDelServidor) {
    ServidorPrueba servidor(200, certificado_, clave_);
    ASSERT_TRUE(servidor.valido());

    const auto confiado =
        post_evento_sentry(servidor.url("https"), std::string(kCabecera), evento_de_prueba(), 10s,
                           OpcionesHttp{.certificados_ca = certificado_});
    ASSERT_TRUE(confiado.has_value()) << confiado.error();
    EXPECT_EQ(*confiado, 200);
    ASSERT_EQ(servidor.recibidos().size(), 1U);
    EXPECT_EQ(servidor.recibidos()[0].auth, kCabecera);

    // The system's trust store does not know the test's certificate: nothing is sent.
    const auto sin_confianza =
        post_evento_sentry(servidor.url("https"), std::string(kCabecera), evento_de_prueba(), 10s);
    ASSERT_FALSE(sin_confianza.has_value());
    EXPECT_EQ(servidor.recibidos().size(), 1U);
}

TEST(EnviarASentry, EsperaLaRespuestaDelHiloQueEnvia) {
    for (const int estado : {200, 500}) {
        ServidorPrueba servidor(estado);
        const ConfigSentry destino{servidor.url(), "k1"};
        const auto resultado = enviar_a_sentry(destino, evento_de_prueba(), 15s);
        ASSERT_TRUE(resultado.has_value()) << resultado.error();
        EXPECT_EQ(*resultado, estado);
        ASSERT_EQ(servidor.recibidos().size(), 1U);
        EXPECT_EQ(servidor.recibidos()[0].auth, kCabecera);
    }
}

TEST(EnviarASentry, SinRespuestaAntesDelPlazoContestaQueNoLlego) {
    auto reloj_manual = std::make_shared<RelojManual>();
    fijar_reloj(reloj_manual);
    ServidorPrueba servidor;
    servidor.retener();
    const ConfigSentry destino{servidor.url(), "k1"};
    auto envio = std::async(std::launch::async,
                            [&] { return enviar_a_sentry(destino, evento_de_prueba(), 2s); });
    // The wait runs on the process clock: once the request is out, move it until the caller
    // gives up. Moved before, it would leave the sender still setting its transfer up when the
    // test ends.
    ASSERT_TRUE(servidor.esperar_recibidos(1));
    while (envio.wait_for(1ms) != std::future_status::ready) reloj_manual->avanzar(500ms);
    const auto resultado = envio.get();
    ASSERT_FALSE(resultado.has_value());
    EXPECT_EQ(resultado.error(), kSinRespuesta);
    // The late answer is dropped by the sender thread on its own.
    servidor.soltar();
    fijar_reloj(nullptr);
}

}  // namespace
}  // namespace tirk

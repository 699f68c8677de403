// The loading handshake: the first ready signal of a load wins and is the only one logged, the
// three reasons, refusals from other windows and of unknown values, and the two tests of the
// local origin.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "comun/url.hpp"
#include "tests/ventanas/banco.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using prueba::Json;

// The bench's set-up does not build the application, so each test calls `construir` first and then
// opens its windows.
class Carga : public prueba::Banco {};

TEST_F(Carga, ElPrimerAvisoDeCadaCargaGanaYCuentaDesdeSuInicio) {
    construir();
    ventana("principal");
    // The count starts at the instant `construir` gave to the loading state. The clock is manual,
    // so the logged figure is exactly 1234.
    reloj->avanzar(1234ms);
    auto primero = invocar("principal", "tirk_web_lista", {{"motivo", "web"}});
    auto segundo = invocar("principal", "tirk_web_lista", {{"motivo", "web"}});
    // A different reason does not reopen the handshake; what matters is that a signal has already
    // been taken in this load.
    auto tardio = invocar("principal", "tirk_web_lista", {{"motivo", "respaldo"}});
    EXPECT_EQ(primero.valor(), Json(true));
    EXPECT_EQ(segundo.valor(), Json(false));
    EXPECT_EQ(tardio.valor(), Json(false));
    EXPECT_EQ(mensajes(log::Nivel::info, kObjetivoCarga),
              std::vector<std::string>{"carga: la web avisó «lista» a los 1234 ms"});
    EXPECT_TRUE(mensajes(log::Nivel::warn, kObjetivoCarga).empty());

    // The start page loads again: the handshake opens and the clock starts over.
    reloj->avanzar(5000ms);
    // The 5000 ms before this call must not be counted. Only the 8001 ms after it appear in the
    // line, which shows that the start was moved as well as the handshake opened.
    reiniciar_reloj_carga(app->estado<EstadoCarga>());
    reloj->avanzar(8001ms);
    auto otra = invocar("principal", "tirk_web_lista", {{"motivo", "techo"}});
    EXPECT_EQ(otra.valor(), Json(true));
    EXPECT_EQ(
        mensajes(log::Nivel::warn, kObjetivoCarga),
        std::vector<std::string>{"carga: la web prometió «lista» y no llegó; techo a los 8001 ms"});
}

TEST_F(Carga, CadaMotivoTieneSuLineaYUnRelojEnvenenadoCuentaCero) {
    struct Caso {
        std::string motivo;
        log::Nivel nivel;
        std::string linea;
    };
    // Only the page's own signal is logged as information; the two fallbacks are warnings, so a
    // test has to look at the right level.
    const std::vector<Caso> casos = {
        {"web", log::Nivel::info, "carga: la web avisó «lista» a los 0 ms"},
        {"respaldo", log::Nivel::warn,
         "carga: la web no avisó; respaldo por fin de carga a los 0 ms"},
        {"techo", log::Nivel::warn, "carga: la web prometió «lista» y no llegó; techo a los 0 ms"},
    };
    construir();
    ventana("principal");
    auto& estado = app->estado<EstadoCarga>();
    // With a readable clock the lines would say 700 ms. The expected 0 shows that a poisoned start
    // yields zero rather than a failure or an old figure.
    reloj->avanzar(700ms);
    estado.inicio.envenenar_para_prueba();
    for (const auto& caso : casos) {
        // Each round expects a single line, so the one from the round before has to go first.
        registros->limpiar();
        // A poisoned clock keeps its instant but still opens the handshake.
        reiniciar_reloj_carga(estado);
        auto l = invocar("principal", "tirk_web_lista", {{"motivo", caso.motivo}});
        EXPECT_EQ(l.valor(), Json(true)) << caso.motivo;
        EXPECT_EQ(mensajes(caso.nivel, kObjetivoCarga), std::vector<std::string>{caso.linea})
            << caso.motivo;
    }
}

TEST_F(Carga, RechazosSinTocarElEstado) {
    struct Caso {
        std::string ventana;
        std::string comando;
        Json argumentos;
        std::string error;
    };
    // The refusal repeats only the first 32 characters: 31 "ñ" and the "€". They take 65 bytes, so
    // a cut by bytes would give a shorter text, perhaps ending in half a letter.
    const std::string cuarenta = "ñññññññññññññññññññññññññññññññ€abcdefgh";  // 40 characters
    // Reasons are compared with exact case, so "Web" and "WEB" are unknown. The 40 digits are cut
    // to 32 as well, so both commands shorten what they echo.
    const std::vector<Caso> casos = {
        {"secundaria",
         "tirk_web_lista",
         {{"motivo", "web"}},
         "tirk_web_lista: solo la ventana principal"},
        {"secundaria", "tirk_carga_pintada", Json::object(),
         "tirk_carga_pintada: solo la ventana principal"},
        // The window is refused before the image is looked at.
        {"secundaria",
         "tirk_carga_cubrir",
         {{"imagen", "otra"}},
         "tirk_carga_cubrir: solo la ventana principal"},
        {"principal", "tirk_web_lista", {{"motivo", "Web"}}, "motivo de carga desconocido: Web"},
        {"principal", "tirk_web_lista", {{"motivo", "WEB"}}, "motivo de carga desconocido: WEB"},
        {"principal",
         "tirk_web_lista",
         {{"motivo", cuarenta}},
         "motivo de carga desconocido: ñññññññññññññññññññññññññññññññ€"},
        {"principal",
         "tirk_carga_cubrir",
         {{"imagen", "otra"}},
         "imagen de carga desconocida: otra"},
        {"principal",
         "tirk_carga_cubrir",
         {{"imagen", "0123456789012345678901234567890123456789"}},
         "imagen de carga desconocida: 01234567890123456789012345678901"},
    };
    construir();
    ventana("principal");
    // The second window must really exist, so that the refusal is about which window calls and not
    // about a missing one.
    ventana("secundaria");
    for (const auto& caso : casos) {
        auto l = invocar(caso.ventana, caso.comando, caso.argumentos);
        EXPECT_EQ(error_de(l), caso.error) << caso.comando << " " << caso.argumentos.dump();
    }
    // None of the refusals may use up the handshake or write to the log; otherwise a bad call
    // could keep the real signal from counting.
    EXPECT_FALSE(app->estado<EstadoCarga>().avisado.load());
    EXPECT_TRUE(registros->registros().empty());
    // A missing reason is the shell's invalid-arguments refusal.
    auto sin = invocar("principal", "tirk_web_lista", Json::object());
    EXPECT_NE(error_de(sin).find("invalid args `motivo` for command `tirk_web_lista`"),
              std::string::npos)
        << error_de(sin);
}

TEST_F(Carga, LaCubiertaNoSePoneNuncaYSoloLaPaginaDeArranqueLaQuita) {
    construir();
    ventana("principal");
    // Both names are known, so there is no error, but the answer is false. That is why the flag is
    // set by hand further down.
    for (const std::string imagen : {"primero", "final"}) {
        auto l = invocar("principal", "tirk_carga_cubrir", {{"imagen", imagen}});
        EXPECT_EQ(l.valor(), Json(false)) << imagen;
    }
    auto& estado = app->estado<EstadoCarga>();
    struct Caso {
        std::string direccion;
        // Whether a call from this address takes the cover away.
        bool quita;
    };
    // Unlike the local-origin test, either part alone marks the start page.
    const std::vector<Caso> casos = {
        {"armazon://localhost/index.html", true},      {"armazon://otro/index.html", true},
        {"http://armazon.localhost/index.html", true}, {"ftp://armazon.localhost/index.html", true},
        {"https://app.tirk.chat/t/x", false},          {"https://localhost/index.html", false},
    };
    for (const auto& caso : casos) {
        registros->limpiar();
        // The flag is raised again in each round because a start page in the round before has
        // lowered it.
        estado.cubierta.store(true);
        // Starting a load gives the window the address under test before the command is called
        // from it.
        motor->jugar_carga("principal", caso.direccion, armazon::FaseCarga::Iniciada);
        auto l = invocar("principal", "tirk_carga_pintada", Json::object());
        EXPECT_EQ(l.valor(), Json(nullptr)) << caso.direccion;
        // A page other than the start page gets the same null answer, so only the flag and the log
        // tell the two outcomes apart.
        EXPECT_EQ(estado.cubierta.load(), !caso.quita) << caso.direccion;
        EXPECT_EQ(mensajes(log::Nivel::info, kObjetivoCarga).size(), caso.quita ? 1U : 0U)
            << caso.direccion;
    }
    // Without a cover, the start page's call changes nothing and logs nothing.
    registros->limpiar();
    estado.cubierta.store(false);
    motor->jugar_carga("principal", "armazon://localhost/index.html", armazon::FaseCarga::Iniciada);
    EXPECT_EQ(invocar("principal", "tirk_carga_pintada", Json::object()).valor(), Json(nullptr));
    EXPECT_TRUE(registros->registros().empty());
}

// Needs no application, only the parser and the check. Having the right scheme or the right host
// is not enough; both must match, without a port or a user name.
TEST(OrigenLocal, EsquemaYHostVanJuntos) {
    struct Caso {
        std::string direccion;
        bool local;
    };
    // The scheme in capitals passes because URL parsing lower-cases schemes. "armazon:/index.html"
    // parses but has no host, so it is not local.
    const std::vector<Caso> casos = {
        {"armazon://localhost/index.html", true},
        {"armazon://localhost/index.html?recarga=1&ruta=%2Ft%2Fa", true},
        {"ARMAZON://localhost/index.html", true},
        // The host of a scheme of our own keeps its case, and must match.
        {"armazon://LOCALHOST/index.html", false},
        {"armazon://localhost:8080/index.html", false},
        {"armazon://usuario@localhost/index.html", false},
        // Only the scheme serves the local pages: a loopback server on this name is not them.
        {"http://armazon.localhost/index.html", false},
        {"https://armazon.localhost/", false},
        {"ftp://armazon.localhost/index.html", false},
        {"ws://armazon.localhost/", false},
        {"armazon://otro/index.html", false},
        {"armazon:/index.html", false},
        {"http://localhost/index.html", false},
        {"https://app.tirk.chat/", false},
        {"https://armazon.localhost.evil.example/", false},
        {"tirk://localhost/index.html", false},
    };
    for (const auto& caso : casos) {
        auto url = analizar_url(caso.direccion);
        // Every address must parse, the refused ones too. Otherwise a false result could come from
        // the parser and say nothing about the origin check.
        ASSERT_TRUE(url) << caso.direccion << ": " << url.error();
        EXPECT_EQ(es_origen_local(*url), caso.local) << caso.direccion;
    }
}

}  // namespace
}  // namespace tirk

/*
 * Asks the shell's access engine, built by control() from the context's state plus the run-time
 * capabilities, which commands a window may call from a given page address. One table checks
 * single combinations of window, address and command, a second counts the granted commands per
 * window, and the rest check the remote pattern, a loopback origin with a port and the contents of
 * the capabilities. Each test that needs an engine builds its own, so nothing passes between
 * tests. A change in what a window is granted has to be carried into these tables and counts.
 */
#include "contexto/capacidades.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "contexto/permisos.hpp"
#include "contrato/comandos.hpp"
#include "plataforma/armazon/origen.hpp"

namespace tirk::contexto {
namespace {

constexpr std::string_view kLocal = "armazon://localhost/index.html";
// Carries a query string, so the allowed rows also show that a query does not spoil the match for
// a local page.
constexpr std::string_view kLlamada = "armazon://localhost/llamada.html?llamada=1&nombre=Ana";
constexpr std::string_view kWeb = "https://app.tirk.chat/t/org/c/canal";

// The shell's engine as the setup sequence leaves it: the context's state, then the four
// run-time capabilities for this web origin.
std::unique_ptr<armazon::ControlAcceso> control(std::string_view origen = "https://app.tirk.chat") {
    // The ASSERT macros return without a value, so a helper that returns a pointer has to use
    // EXPECT.
    auto estado = estado_acceso();
    EXPECT_TRUE(estado.has_value()) << estado.error();
    auto c = std::make_unique<armazon::ControlAcceso>(std::move(*estado));
    const auto patron = patron_remoto(origen);
    EXPECT_TRUE(patron.has_value());
    // Added one by one on top of the state the engine already holds; a refusal is reported with
    // the name of the capability that caused it.
    for (const auto& cap : capacidades_en_ejecucion(*patron)) {
        const auto r = c->agregar(cap);
        EXPECT_TRUE(r.has_value()) << cap.identificador << ": " << r.error();
    }
    return c;
}

struct Caso {
    std::string_view ventana;
    std::string_view direccion;
    std::string_view comando;
    bool permitido;
};

TEST(Capacidades, CadaVentanaPuedeLoQueSuCapacidadLeDa) {
    const Caso casos[] = {
        // The start page may cover itself; the same window on the service may not.
        {"principal", kLocal, "tirk_carga_cubrir", true},
        {"principal", kWeb, "tirk_carga_cubrir", false},
        {"principal", kWeb, "tirk_web_lista", true},
        {"principal", kWeb, "tirk_carga_pintada", true},
        {"principal", kLocal, "tirk_carga_pintada", true},
        {"principal", kWeb, armazon::kComandoArrastrar, true},
        {"principal", kWeb, armazon::kComandoAlternarMaximizado, true},
        {"principal", kWeb, armazon::kComandoEscuchar, true},
        {"principal", kLocal, armazon::kComandoArrastrar, true},
        // Another host, scheme or port of the service is not the web origin.
        {"principal", "https://admin.tirk.chat/t/x", "tirk_version", false},
        {"principal", "http://app.tirk.chat/t/x", "tirk_version", false},
        {"principal", "https://app.tirk.chat:8443/t/x", "tirk_version", false},
        {"principal", "https://app.tirk.chat.example.com/", "tirk_version", false},
        {"principal", "https://app.tirk.chat:443/t/x", "tirk_version", true},
        // The call page: its one command and dragging, only on its local page.
        {"llamada-entrante", kLlamada, "tirk_llamada_mensaje", true},
        {"llamada-entrante", kLlamada, armazon::kComandoArrastrar, true},
        {"llamada-entrante", kLlamada, armazon::kComandoEscuchar, false},
        {"llamada-entrante", kLlamada, "tirk_version", false},
        {"llamada-entrante", kWeb, "tirk_llamada_mensaje", false},
        {"principal", kLocal, "tirk_llamada_mensaje", false},
        // Panel and viewer.
        {"acceso-rapido", kWeb, "tirk_visor_abrir", true},
        {"visor", kWeb, "tirk_visor_abrir", false},
        {"visor", kWeb, "tirk_visor_cerrar", true},
        {"acceso-rapido", kWeb, "tirk_visor_cerrar", false},
        {"acceso-rapido", kWeb, armazon::kComandoArrastrar, false},
        {"visor", kWeb, armazon::kComandoDejarDeEscuchar, true},
        // The audio watch belongs to the service's windows only.
        {"principal", kWeb, "salida_audio", true},
        {"secundaria", kWeb, "salida_audio", true},
        {"sala-pantalla", kWeb, "salida_audio", true},
        {"acceso-rapido", kWeb, "salida_audio", false},
        {"visor", kWeb, "salida_audio", false},
        // Granted to the room window; the command's own guard refuses it there.
        {"sala-pantalla", kWeb, "tirk_acceso_ajustes", true},
        // Unknown windows and unknown commands have nothing.
        {"otra", kLocal, "tirk_version", false},
        {"otra", kWeb, "tirk_version", false},
        {"principal", kWeb, "tirk_inexistente", false},
        {"principal", kWeb, "plugin:updater|check", false},
    };
    // One engine holding all the capabilities answers every row, so a grant that leaks from one
    // window's capability to another shows up as a wrong "true".
    const auto c = control();
    for (const auto& k : casos) {
        const armazon::Llamada llamada{k.comando, k.ventana, k.ventana, k.direccion};
        EXPECT_EQ(c->permitido(llamada), k.permitido)
            << k.ventana << " en " << k.direccion << ": " << k.comando;
        const auto r = c->comprobar(llamada);
        // permitido and comprobar must agree on a refusal, and the text is compared exactly:
        // "Command tirk_version not allowed by ACL". The ASSERT keeps error() from being read on a
        // result that holds a value.
        if (!k.permitido) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), "Command " + std::string(k.comando) + " not allowed by ACL");
        }
    }
}

TEST(Capacidades, CuantosComandosPropiosTieneCadaVentanaEnCadaPagina) {
    struct Cuenta {
        std::string_view ventana;
        std::size_t local;
        std::size_t remota;
    };
    // "principal" has one more locally because the built-in capability adds tirk_carga_cubrir for
    // local pages: 61 + 1 = 62. The other built-in grant, tirk_carga_pintada, is already among the
    // 61 and is not counted twice. "llamada-entrante" falls to 0 on the web because its capability
    // has no remote pattern.
    const Cuenta cuentas[] = {
        {"principal", 62, 61},
        {"secundaria", 61, 61},
        {"sala-pantalla", 61, 61},
        {"llamada-entrante", 1, 0},
        {"acceso-rapido", 20, 20},
        {"visor", 5, 5},
        {"otra", 0, 0},
    };
    const auto c = control();
    for (const auto& k : cuentas) {
        std::size_t local = 0;
        std::size_t remota = 0;
        // Runs over the program's own commands only. The call window may also drag, yet it counts
        // 1, because the shell's commands are not in this list.
        for (const auto comando : nombres_comandos()) {
            local += c->permitido({comando, k.ventana, k.ventana, kLocal}) ? 1 : 0;
            remota += c->permitido({comando, k.ventana, k.ventana, kWeb}) ? 1 : 0;
        }
        EXPECT_EQ(local, k.local) << k.ventana;
        EXPECT_EQ(remota, k.remota) << k.ventana;
    }
}

TEST(Capacidades, ElPatronRemotoEsElOrigenSerializadoMasComodin) {
    const std::pair<std::string_view, std::string_view> casos[] = {
        {"https://app.tirk.chat", "https://app.tirk.chat/*"},
        {"https://app.tirk.chat/", "https://app.tirk.chat/*"},
        {"HTTPS://App.Tirk.Chat:443/t/x?y=1#z", "https://app.tirk.chat/*"},
        {"http://127.0.0.1:27800", "http://127.0.0.1:27800/*"},
        {"http://127.0.0.1:80/", "http://127.0.0.1/*"},
    };
    for (const auto& [origen, patron] : casos) {
        const auto r = patron_remoto(origen);
        ASSERT_TRUE(r.has_value()) << origen;
        EXPECT_EQ(*r, patron);
    }
    // Without both a scheme and a host there is no origin to serialize, so the result is an error
    // and not a pattern that matches too much.
    for (const std::string_view malo : {"", "app.tirk.chat", "https://", "no es una url"}) {
        EXPECT_FALSE(patron_remoto(malo).has_value()) << malo;
    }
}

TEST(Capacidades, UnOrigenDeBucleLocalConPuerto) {
    // The port is part of the pattern, so 27801 is refused. So is "localhost", even though it
    // commonly resolves to the same machine: the host has to match as written.
    const auto c = control("http://127.0.0.1:27800");
    EXPECT_TRUE(c->permitido(
        {"tirk_version", "principal", "principal", "http://127.0.0.1:27800/t/org/c/canal"}));
    EXPECT_FALSE(c->permitido(
        {"tirk_version", "principal", "principal", "http://127.0.0.1:27801/t/org/c/canal"}));
    EXPECT_FALSE(
        c->permitido({"tirk_version", "principal", "principal", "http://localhost:27800/"}));
}

TEST(Capacidades, LasCapacidadesSeArmanEnElOrdenDelArranque) {
    const auto caps = capacidades_en_ejecucion("https://app.tirk.chat/*");
    // Must stop the test on a mismatch, because the loop below uses the index of caps to read the
    // four rows of esperado.
    ASSERT_EQ(caps.size(), 4u);
    // The last number counts the program's permissions and the shell's "core:" ones together. For
    // "tirk-remota" that is 61 own commands plus 4 of the shell's, 65; for "tirk-acceso" 20 + 2,
    // and for "tirk-visor" 5 + 2.
    const std::tuple<std::string_view, bool, std::vector<std::string>, std::size_t> esperado[] = {
        {"tirk-remota", true, {"principal", "secundaria", "sala-pantalla"}, 65},
        {"llamada-local", false, {"llamada-entrante"}, 2},
        {"tirk-acceso", true, {"acceso-rapido"}, 22},
        {"tirk-visor", true, {"visor"}, 7},
    };
    for (std::size_t i = 0; i < caps.size(); ++i) {
        const auto& [id, remota, ventanas, permisos] = esperado[i];
        EXPECT_EQ(caps[i].identificador, id);
        EXPECT_TRUE(caps[i].descripcion.empty());
        EXPECT_TRUE(caps[i].local);
        EXPECT_EQ(caps[i].remoto.has_value(), remota) << id;
        if (remota) {
            EXPECT_EQ(*caps[i].remoto, std::vector<std::string>{"https://app.tirk.chat/*"});
        }
        EXPECT_EQ(caps[i].ventanas, ventanas);
        EXPECT_TRUE(caps[i].webviews.empty());
        EXPECT_EQ(caps[i].permisos.size(), permisos) << id;
        EXPECT_FALSE(caps[i].plataformas.has_value());
    }
}

}  // namespace
}  // namespace tirk::contexto

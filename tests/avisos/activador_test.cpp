/*
 * Exercises the registration of the notice activator against an in-memory system and a manually
 * driven clock. `registrar_activador` picks a class by application identifier and packaging,
 * writes registry rows for the unpackaged variants, hands the class to the activation service and
 * raises the registered flag once that service answers. Later tests follow a click from the
 * service to the handler on the activator's own thread, and check how `preparar_avisos` stores the
 * identifier and the window callbacks. The flag and the rows outlive a single call, so tables with
 * several cases rebuild the fixture before each one.
 */
#include "avisos/activador.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comun/hilos.hpp"
#include "tests/avisos/banco.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;

// Real-time ceiling for waits on other threads. It is reached only when something hangs, while the
// timeout under test runs on the fixture's clock.
constexpr std::chrono::seconds kLimite{20};

class Activador : public prueba::BancoAvisos {
  protected:
    // Passes the same identifier for both arguments, so these tests don't cover the two being
    // different.
    void registrar(std::string_view identificador, bool empaquetada = false) {
        registrar_activador(sistema.sistema(), identificador, identificador, empaquetada);
    }
    // A fresh application and system for the next case of a table.
    void de_nuevo() {
        // Order matters: the old application is dropped before the system it was working with is
        // replaced, and `SetUp` comes last so that it builds on the new system and engine.
        TearDown();
        app.reset();
        sistema = memoria::SistemaMemoria{};
        motor = std::make_shared<memoria::Motor>();
        SetUp();
    }
    // Reads the current user's root alone. For the variants that must write nothing, the result is
    // compared with an empty set of rows.
    [[nodiscard]] sistema::TablaRegistro::Claves claves() const {
        auto tabla = sistema.registro->tabla();
        return tabla.raices[sistema::Raiz::UsuarioActual];
    }
};

TEST_F(Activador, FilasYClasePorVariante) {
    // The registered command must name the running program, so the expected path is taken from the
    // process itself through Linux's `/proc`.
    const std::string ejecutable = std::filesystem::read_symlink("/proc/self/exe").native();
    // Builds the expected rows. The class key names the command that starts the program, and the
    // application key points back to the class through `CustomActivator`, with braces around the
    // id in both places. An empty value name is the key's default value.
    const auto filas = [&](const std::string& clsid, const std::string& id) {
        sistema::TablaRegistro::Claves c;
        const std::string clase = "Software\\Classes\\CLSID\\{" + clsid + "}";
        const std::string clave_app = "Software\\Classes\\AppUserModelId\\" + id;
        c[clase][""] = sistema::ValorRegistro::de_texto("Tirk");
        c[clase + "\\LocalServer32"][""] =
            sistema::ValorRegistro::de_texto("\"" + ejecutable + "\" -ToastActivated");
        c[clave_app]["DisplayName"] = sistema::ValorRegistro::de_texto("Tirk");
        c[clave_app]["CustomActivator"] = sistema::ValorRegistro::de_texto("{" + clsid + "}");
        return c;
    };
    struct Caso {
        std::string identificador;
        bool empaquetada;
        sistema::TablaRegistro::Claves filas;
        std::optional<sistema::ClaseActivador> clase;
    };
    // A packaged application gets a class but no rows, and its dev identifier gets no class at
    // all. The last three rows show that the identifier must match exactly: one letter more, one
    // letter less or a different case finds no class. The class bytes follow the order of the hex
    // digits, so D69EA7A0 begins 0xD6, 0x9E.
    const std::vector<Caso> casos{
        {"chat.tirk.cliente.desktop", false,
         filas("D69EA7A0-ECA5-498F-B0B5-DE192140EC4E", "chat.tirk.cliente.desktop"),
         sistema::ClaseActivador{0xD6, 0x9E, 0xA7, 0xA0, 0xEC, 0xA5, 0x49, 0x8F, 0xB0, 0xB5, 0xDE,
                                 0x19, 0x21, 0x40, 0xEC, 0x4E}},
        {"chat.tirk.cliente.desktop.dev", false,
         filas("BAB21F14-A496-4EDB-A99E-ED6957EB66D9", "chat.tirk.cliente.desktop.dev"),
         sistema::ClaseActivador{0xBA, 0xB2, 0x1F, 0x14, 0xA4, 0x96, 0x4E, 0xDB, 0xA9, 0x9E, 0xED,
                                 0x69, 0x57, 0xEB, 0x66, 0xD9}},
        {"chat.tirk.cliente.desktop",
         true,
         {},
         sistema::ClaseActivador{0x82, 0xB3, 0x86, 0xDF, 0x9B, 0x5E, 0x47, 0x78, 0xBE, 0x77, 0x97,
                                 0x3A, 0x58, 0x92, 0x8B, 0x74}},
        {"chat.tirk.cliente.desktop.dev", true, {}, std::nullopt},
        {"chat.tirk.cliente.desktopx", false, {}, std::nullopt},
        {"chat.tirk.cliente.deskto", false, {}, std::nullopt},
        {"CHAT.tirk.cliente.desktop", false, {}, std::nullopt},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.identificador + (caso.empaquetada ? " empaquetada" : ""));
        // Without a fresh fixture, rows, classes and messages of the previous case would still be
        // there and the exact comparisons would fail.
        de_nuevo();
        registrar(caso.identificador, caso.empaquetada);
        EXPECT_EQ(claves(), caso.filas);
        EXPECT_EQ(activador_registrado(), caso.clase.has_value());
        if (caso.clase) {
            EXPECT_EQ(sistema.activacion->clases(), std::vector{*caso.clase});
            EXPECT_EQ(mensajes(), std::vector<std::string>{"activador de avisos registrado"});
        } else {
            EXPECT_TRUE(sistema.activacion->clases().empty());
            EXPECT_EQ(mensajes(),
                      std::vector<std::string>{"activador de avisos: variante sin CLSID (" +
                                               caso.identificador + "); sin activador"});
        }
    }
}

TEST_F(Activador, FallosDejanLaBanderaEnFalso) {
    // `con_hilo` tells whether the failure comes late enough for the class to have reached the
    // activation service. A registry failure stops before that, so no class is seen; the other two
    // fail after it.
    struct Caso {
        const char* que;
        void (*preparar)(memoria::SistemaMemoria&);
        std::string aviso;
        bool con_hilo;
    };
    const Caso casos[] = {
        {"registro",
         [](memoria::SistemaMemoria& s) { s.registro->fallar_escrituras("acceso denegado"); },
         "activador de avisos: no se pudo escribir el registro: "
         "Software\\Classes\\CLSID\\{D69EA7A0-ECA5-498F-B0B5-DE192140EC4E}: acceso denegado",
         false},
        {"primera etapa",
         [](memoria::SistemaMemoria& s) { s.activacion->fallar_preparacion("sin bus"); },
         "activador de avisos: sin bus", true},
        {"segunda etapa",
         [](memoria::SistemaMemoria& s) { s.activacion->fallar_suscripcion("sin suscripción"); },
         "activador de avisos: sin suscripción", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.que);
        de_nuevo();
        caso.preparar(sistema);
        registrar(kIdAppLanzamiento);
        EXPECT_FALSE(activador_registrado());
        EXPECT_EQ(mensajes(), std::vector{caso.aviso});
        EXPECT_EQ(sistema.activacion->clases().size(), caso.con_hilo ? 1U : 0U);
    }
}

TEST_F(Activador, RespuestaTardiaDaElAvisoALosCincoSegundos) {
    // Holds back the service's answer, which leaves `registrar` waiting. It runs in its own thread
    // so that this one can move the clock.
    sistema.activacion->retener();
    const Instante inicio = reloj->monotono();
    std::thread arranque([this] { registrar(kIdAppLanzamiento); });
    // The thread has started, so the wait's deadline is set.
    const auto tope = std::chrono::steady_clock::now() + kLimite;
    // Measured with the real clock because the fixture's clock stands still until it is advanced
    // below. Advancing it before the wait began would shift the deadline too, and the thread would
    // never time out.
    while (sistema.activacion->clases().empty() && std::chrono::steady_clock::now() < tope) {
        std::this_thread::yield();
    }
    // A non-fatal check on purpose: returning here with `arranque` still joinable would end the
    // whole program in the thread's destructor.
    EXPECT_EQ(sistema.activacion->clases().size(), 1U);
    reloj->avanzar(kEsperaActivador);
    arranque.join();
    EXPECT_EQ(reloj->monotono() - inicio, kEsperaActivador);
    EXPECT_EQ(mensajes(),
              std::vector<std::string>{"activador de avisos: sin respuesta al registrar"});

    // The answer now comes one second after the wait gave up. It must neither raise the flag nor
    // add a second message.
    reloj->avanzar(1s);
    sistema.activacion->soltar();
    ASSERT_TRUE(sistema.activacion->esperar_respuesta(kLimite));
    EXPECT_FALSE(activador_registrado());
    EXPECT_EQ(mensajes().size(), 1U);
}

TEST_F(Activador, LosClicsLleganPorSuHilo) {
    // The handler runs on the activator's thread while the test reads from its own, so `vistos` is
    // touched under this mutex.
    std::mutex mutex;
    std::condition_variable llegado;
    std::vector<std::pair<std::string, ActivacionAviso>> vistos;
    fijar_manejador_acciones_aviso([&](ActivacionAviso a, std::optional<std::string> r) {
        std::scoped_lock bloqueo(mutex);
        // Joins the thread's name and the reply text in one string, with "-" for no reply, so a
        // single comparison checks both.
        vistos.emplace_back(std::string(nombre_del_hilo()) + "|" + r.value_or("-"), std::move(a));
        llegado.notify_all();
    });
    registrar(kIdAppLanzamiento);
    ASSERT_TRUE(activador_registrado());

    // Every input reaches the activation whole, not only the reply's.
    sistema.activacion->activar({"z=tk7Zr2q&a=abrir", {{"otra", "x"}, {"texto", "hola"}}});
    // The lock is taken after the click was sent. If the handler has already run, the predicate
    // holds at once and the missed notification doesn't matter.
    std::unique_lock bloqueo(mutex);
    ASSERT_TRUE(llegado.wait_for(bloqueo, kLimite, [&] { return !vistos.empty(); }));
    // The reply is taken from the input named `texto`, although `otra` comes first in the list.
    EXPECT_EQ(vistos.front().first, "tirk-activador|hola");
    EXPECT_EQ(vistos.front().second, ActivacionAviso(Abrir{}));
}

TEST_F(Activador, ClicsDeAvisosPosterioresVanAlActivador) {
    fijar_id_app_avisos(std::string(prueba::kIdentificador));
    ASSERT_TRUE(prueba::mostrado(
        *app, DatosAviso{"antes", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    registrar(kIdAppLanzamiento);
    ASSERT_TRUE(activador_registrado());
    ASSERT_TRUE(prueba::mostrado(
        *app, DatosAviso{"después", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    const auto m = mostrados();
    ASSERT_EQ(m.size(), 2U);
    // Shown before registration, this notice handles its click in process; the one shown
    // afterwards leaves it to the activator. Registering does not change a notice already shown.
    EXPECT_TRUE(m[0].en_proceso);
    EXPECT_FALSE(m[1].en_proceso);
}

TEST(ClsidActivador, Lectura) {
    EXPECT_EQ(leer_clsid("00112233-4455-6677-8899-aAbBcCdDeEfF"),
              (sistema::ClaseActivador{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                       0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    // One digit short, an underscore for a dash, a dash one place too early with the length
    // unchanged, and a G, which is no hex digit.
    for (const char* malo :
         {"00112233-4455-6677-8899-AABBCCDDEEF", "00112233-4455-6677-8899_AABBCCDDEEFF",
          "0011223-34455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEFG"}) {
        EXPECT_EQ(leer_clsid(malo), std::nullopt) << malo;
    }
}

class PrepararAvisos : public prueba::BancoAvisos {
  protected:
    // The lambda uses `al_frente`, declared after it, which is fine because it captures `this` and
    // touches the counter only when called.
    VentanaAvisos ventana{[this](const armazon::App&) { ++al_frente; },
                          [](const armazon::App&, const std::string&) {}};
    int al_frente = 0;
};

TEST_F(PrepararAvisos, GuardaLoPrimeroYFijaElIdentificador) {
    ASSERT_TRUE(preparar_avisos("chat.tirk.uno", *app, ventana));
    // A second call succeeds but doesn't replace the stored identifier. The system is still told
    // the new one, so the two can differ afterwards.
    ASSERT_TRUE(preparar_avisos("chat.tirk.dos", *app, ventana));
    EXPECT_EQ(id_app_avisos(), "chat.tirk.uno");
    EXPECT_EQ(sistema.avisos->ids_fijados(),
              (std::vector<std::string>{"chat.tirk.uno", "chat.tirk.dos"}));
    // Empty arguments mean a plain open without a route, which brings the window to the front.
    // This also shows that `preparar_avisos` has connected the click handler.
    al_activar_aviso("", {});
    EXPECT_EQ(al_frente, 1);
    EXPECT_TRUE(mensajes().empty());
}

TEST_F(PrepararAvisos, SinIdentificadorDelSistemaAvisaYSigue) {
    // The system refusing the identifier is logged but not fatal: the application's own copy is
    // stored all the same.
    sistema.avisos->fallar_app_user_model_id("no admitido");
    ASSERT_TRUE(preparar_avisos("chat.tirk.uno", *app, ventana));
    EXPECT_EQ(id_app_avisos(), "chat.tirk.uno");
    EXPECT_EQ(mensajes(), std::vector<std::string>{
                              "no se pudo fijar el identificador de la aplicación: no admitido"});
}

// The main window's record is required: one without a member is refused, and nothing is stored.
TEST_F(PrepararAvisos, UnaVentanaIncompletaSeRechazaSinGuardarNada) {
    const auto esperado = armazon::Hecho(std::unexpected("ventana de los avisos incompleta"));
    // Each call lacks one of the two callbacks, so both are shown to be required.
    EXPECT_EQ(preparar_avisos("chat.tirk.uno", *app, VentanaAvisos{ventana.traer_al_frente, {}}),
              esperado);
    EXPECT_EQ(preparar_avisos("chat.tirk.uno", *app, VentanaAvisos{{}, ventana.navegar}), esperado);
    EXPECT_EQ(id_app_avisos(), std::nullopt);
    EXPECT_TRUE(sistema.avisos->ids_fijados().empty());
}

}  // namespace
}  // namespace tirk

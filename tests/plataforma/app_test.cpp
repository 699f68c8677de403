// The application object on the headless back end: run events, shared states, the invoke path
// and its single answer, window requests with the threading rule, events to pages, menus.

#include "plataforma/armazon/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comun/fallo.hpp"
#include "comun/log.hpp"
#include "plataforma/armazon/ajustes_enlaces.hpp"
#include "plataforma/armazon/origen.hpp"
#include "plataforma/memoria/motor.hpp"

namespace tirk {
namespace {

using armazon::App;
using armazon::Capacidad;
using armazon::EventoEjecucion;
using armazon::Invocacion;
using armazon::Json;
using armazon::PaginaLocal;

constexpr const char* kInicio = "armazon://localhost/index.html";
constexpr const char* kWeb = "https://app.tirk.chat/c/general";

// Every window may call "eco", "doble", "tarde", "callado" and listen on local pages and on the
// service's origin; only the window "llamada-entrante" may drag and nothing else.
armazon::TablaAcceso acceso_de_prueba() {
    // Capabilities are resolved against the manifests already in the table, so the core and
    // program manifests go in first and the grants are worked out last.
    armazon::TablaAcceso t;
    t.manifiestos = armazon::manifiestos_core();
    armazon::Manifiesto app;
    app.clave = std::string(armazon::kManifiestoApp);
    // A command in this list passes the access check even if the program does not know it:
    // "callado" gets through and ends as "not found", while "tirk_otro", absent here, is stopped
    // by the ACL.
    app.permisos.emplace("allow-todo", armazon::Permiso{"allow-todo",
                                                        "",
                                                        {"eco", "doble", "tarde", "callado",
                                                         "cerrar", "desconocido", "lee"},
                                                        {}});
    t.manifiestos.emplace(app.clave, std::move(app));
    auto todo = Capacidad::crear("todo")
                    .con_remoto("https://app.tirk.chat/*")
                    .con_ventana("principal")
                    .con_ventana("secundaria")
                    .con_permiso("allow-todo")
                    .con_permiso(std::string(armazon::kPermisoEscuchar))
                    .con_permiso(std::string(armazon::kPermisoDejarDeEscuchar))
                    .con_permiso(std::string(armazon::kPermisoAlternarMaximizado));
    // With no remote pattern this capability serves local pages alone, so the same window showing
    // the service's address may not drag.
    auto llamada = Capacidad::crear("llamada")
                       .con_ventana("llamada-entrante")
                       .con_permiso(std::string(armazon::kPermisoArrastrar));
    // Both capabilities add to the same grant and denial tables. The check is an EXPECT because an
    // ASSERT can only leave a function that returns void, and this one returns the table.
    for (const auto& c : {todo, llamada}) {
        EXPECT_TRUE(armazon::resolver_capacidad(t.manifiestos, c, t.concesiones, t.negaciones));
    }
    return t;
}

// GoogleTest builds a new fixture for each test, so the back end, the application and both records
// start empty. A test calls construir() first, then usually motor->arrancar(), and only then opens
// windows; from there it plays the user's and the page's side through motor and the program's side
// through app.
class Banco : public ::testing::Test {
  protected:
    // Shared with the application that construir() builds on it; the test keeps its own pointer to
    // play input and to look at what reached the windows.
    std::shared_ptr<memoria::Motor> motor = std::make_shared<memoria::Motor>();
    // Empty until construir() succeeds, so ventana() and any use of app must come after it.
    std::optional<App> app;
    // One entry per event in order of arrival, as "who:event" with the code after it for exits.
    // The program's handler and the Espia plug-ins write to the same list, which is what makes
    // their relative order visible.
    std::vector<std::string> traza;
    // Commands that got as far as the program's handler. It stays empty when the access check
    // refuses a call, which is how the tests tell a refusal from a failed command.
    std::vector<std::string> llamados;

    // The program's handler for the commands of the test table.
    bool despachar(Invocacion inv) {
        // Noted before any branch, so that commands the handler then declines are recorded too.
        llamados.push_back(inv.comando());
        auto& r = inv.respondedor();
        if (inv.comando() == "eco") {
            // std::get throws if the payload is raw bytes; the tests send "eco" JSON only.
            r.resolver(std::get<Json>(inv.carga()));
        } else if (inv.comando() == "doble") {
            // The first answer wins and the refusal after it is dropped: the caller sees "primera"
            // and a count of one response.
            r.resolver("primera");
            r.rechazar("segunda");
        } else if (inv.comando() == "tarde") {
            // The thread gets its own copy of the responder because inv is gone once this function
            // returns. Nothing joins the thread, so the test waits on the answer itself.
            std::thread([r]() mutable { r.resolver("desde otro hilo"); }).detach();
        } else if (inv.comando() == "cerrar") {
            // Asks for its own window's close, then answers.
            auto v = inv.ventana();
            // EXPECT and not ASSERT, since this function returns a bool.
            EXPECT_TRUE(v);
            EXPECT_TRUE(v->cerrar());
            // On the main thread too a close request is only posted, so the window must still be
            // found here; were it destroyed at once, the answer below would have no page to go to.
            EXPECT_TRUE(inv.app().ventana(inv.etiqueta_ventana()).has_value());
            r.resolver(nullptr);
        } else if (inv.comando() == "callado") {
            return false;  // answered nothing and knows nothing
        } else {
            // False means that the command is not known here. The caller then gets "Command ...
            // not found", so no call is left without an answer.
            return false;
        }
        // True says the command was taken, not that it is already answered: "tarde" may still be
        // running on its thread.
        return true;
    }

    // The constructor comes in by value so a test can chain plug-ins or a setup step onto it
    // first; the invoke handler, the test's access table and the headless back end are added here.
    void construir(armazon::Constructor c = armazon::Constructor()) {
        motor->exigir_oyentes(true);
        auto r =
            c.manejador_invocacion([this](Invocacion inv) { return despachar(std::move(inv)); })
                .construir(armazon::Contexto{{"chat.tirk.prueba", "Tirk", "1.0.0"},
                                             {"tirk", "1.0.0"},
                                             acceso_de_prueba(),
                                             nullptr},
                           motor);
        // ASSERT_TRUE needs a function returning void, so the built application is left in the
        // member instead of being returned.
        ASSERT_TRUE(r) << r.error();
        app = *r;
        // Sets the default event handler. A test that calls preparar_ejecucion again replaces it:
        // the traces of those tests show each event once, not twice.
        app->preparar_ejecucion([this](App&, const EventoEjecucion& e) { anotar("programa", e); });
    }

    // Turns an event into a trace entry, for example "programa:salida-pedida:3" for salir(3), or
    // "programa:salida-pedida:-" when the last window goes and there is no code.
    void anotar(const std::string& quien, const EventoEjecucion& e) {
        switch (e.tipo()) {
            case EventoEjecucion::Tipo::Listo:
                traza.push_back(quien + ":listo");
                break;
            case EventoEjecucion::Tipo::SalidaPedida:
                traza.push_back(
                    quien + ":salida-pedida:" + (e.codigo() ? std::to_string(*e.codigo()) : "-"));
                break;
            case EventoEjecucion::Tipo::Salida:
                // The -99 makes an exit without a code stand out in the trace, where 0 would look
                // like a normal end.
                traza.push_back(quien + ":salida:" + std::to_string(e.codigo().value_or(-99)));
                break;
        }
    }

    armazon::Ventana ventana(const std::string& etiqueta, std::string ruta = "index.html") {
        auto v =
            armazon::ConstructorVentana(*app, etiqueta, PaginaLocal{std::move(ruta)}).construir();
        EXPECT_TRUE(v) << (v ? "" : v.error());
        return *v;
    }
};

// A plug-in that writes down what reaches it.
class Espia final : public armazon::Complemento {
  public:
    // Keeps a reference to the fixture's trace, not a copy, so the trace must outlive the plug-in.
    Espia(std::string nombre, std::vector<std::string>& traza)
        : nombre_(std::move(nombre)), traza_(traza) {}
    // The view points into nombre_, so it is good for as long as the plug-in lives.
    std::string_view nombre() const override { return nombre_; }
    armazon::Hecho iniciar(App&) override {
        traza_.push_back(nombre_ + ":iniciar");
        return {};
    }
    // Exit requests are left out on purpose of the format: a plug-in shows up in the trace for
    // ready and for exit, nothing else.
    void al_evento(App&, const EventoEjecucion& e) override {
        if (e.tipo() == EventoEjecucion::Tipo::Listo) traza_.push_back(nombre_ + ":listo");
        if (e.tipo() == EventoEjecucion::Tipo::Salida) traza_.push_back(nombre_ + ":salida");
    }

  private:
    std::string nombre_;
    std::vector<std::string>& traza_;
};

// ---- Run events
// ------------------------------------------------------------------------------------

TEST_F(Banco, LosComplementosSeInicianEnOrdenYElPrepararVaAntesDelListo) {
    // The expected trace fixes two orders: plug-ins start in the order they were added and before
    // the setup step, and the ready event goes to the plug-ins, again in order, before the
    // program.
    construir(armazon::Constructor()
                  .complemento(std::make_shared<Espia>("uno", traza))
                  .complemento(std::make_shared<Espia>("dos", traza))
                  .preparar([this](App&) {
                      traza.push_back("preparar");
                      // An empty result is success; the test of the failed setup returns an error
                      // from the same place.
                      return armazon::Hecho{};
                  }));
    motor->arrancar();
    EXPECT_EQ(traza, (std::vector<std::string>{"uno:iniciar", "dos:iniciar", "preparar",
                                               "uno:listo", "dos:listo", "programa:listo"}));
}

// Both plug-ins give the name "uno". The build itself fails, before any loop runs, and the error
// must contain the repeated name so that the culprit can be found.
TEST_F(Banco, UnComplementoRepetidoOQueFallaImpideConstruir) {
    auto r = armazon::Constructor()
                 .complemento(std::make_shared<Espia>("uno", traza))
                 .complemento(std::make_shared<Espia>("uno", traza))
                 .construir(armazon::Contexto{}, motor);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("uno"), std::string::npos);
}

// The error returned by the setup step does not come out of construir(), which succeeds; it turns
// into a fatal failure when arrancar() runs the step.
TEST_F(Banco, UnPrepararFallidoEsUnFalloFatalConSuTexto) {
    construir(armazon::Constructor().preparar(
        [](App&) -> armazon::Hecho { return std::unexpected(std::string("sin menú")); }));
    std::optional<std::string> mensaje;
    // The failure hook is shared by the whole process and the one set below holds a reference to a
    // local, so the earlier hook is taken out here and put back before the checks.
    auto previo = tomar_gancho();
    poner_gancho([&](const InfoFallo& i) { mensaje = i.mensaje; });
    // Contains the fatal failure and hands it back as a false result, so the test can go on and
    // look at the message.
    auto r = contener_fallo([&] { motor->arrancar(); });
    poner_gancho(previo);
    EXPECT_FALSE(r);
    // Comparing the optional with the text also fails if the hook was not called at all.
    EXPECT_EQ(mensaje, "Failed to setup app: sin menú");
    // The ready event must not go out once the setup has failed.
    EXPECT_EQ(std::ranges::count(traza, "programa:listo"), 0);
}

TEST_F(Banco, SalirPasaPorLaPeticionYUnaPeticionPrevenidaNoSale) {
    // Captured by reference below, so changing it between the two exits changes the handler's
    // decision.
    bool prevenir = true;
    construir();
    app->preparar_ejecucion([&](App&, const EventoEjecucion& e) {
        anotar("programa", e);
        // The event arrives as const, yet the handler can still veto it: the decision goes back to
        // whoever asked for the exit. Only the request can be prevented here, not the exit that
        // follows.
        if (e.tipo() == EventoEjecucion::Tipo::SalidaPedida && prevenir) e.prevenir_salida();
    });
    motor->arrancar();
    app->salir(3);
    EXPECT_FALSE(motor->terminado());  // posted: nothing yet
    // Runs the posted request for code 3. The handler prevents it, so the trace has a request with
    // 3 and no exit with 3.
    motor->vaciar();
    EXPECT_FALSE(motor->terminado());
    prevenir = false;
    app->salir(4);
    motor->vaciar();
    // The second request goes through and its own code, 4, becomes the exit code; nothing of the
    // prevented 3 remains.
    EXPECT_EQ(motor->codigo_salida(), 4);
    EXPECT_EQ(traza, (std::vector<std::string>{"programa:listo", "programa:salida-pedida:3",
                                               "programa:salida-pedida:4", "programa:salida:4"}));
    // The loop is gone: nothing more can be posted.
    EXPECT_FALSE(app->en_hilo_principal([] {}));
}

TEST_F(Banco, LaUltimaVentanaDestruidaPideSalirSinCodigo) {
    construir();
    motor->arrancar();
    auto v = ventana("principal");
    // No other window is left, so destroying this one asks for an exit. Nobody gave a code: the
    // trace shows "-" and the loop ends with 0.
    ASSERT_TRUE(v.destruir());
    EXPECT_EQ(motor->codigo_salida(), 0);
    // Entry 0 is the ready event, so the request is entry 1.
    EXPECT_EQ(traza.at(1), "programa:salida-pedida:-");
}

// A restart goes through the same request and exit events as salir(), with its own code, but a
// handler's veto does not hold it back.
TEST_F(Banco, ReiniciarSaleConSuCodigoAunquePrevengan) {
    construir();
    app->preparar_ejecucion([&](App&, const EventoEjecucion& e) {
        anotar("programa", e);
        // Called on each event without looking at its type; the trace below is the same as if
        // nobody had objected.
        e.prevenir_salida();
    });
    motor->arrancar();
    // reiniciar() does not return to its caller. On the headless back end it ends by throwing
    // memoria::Reinicio, which lets the test go on and read the trace.
    EXPECT_THROW(app->reiniciar(), memoria::Reinicio);
    EXPECT_TRUE(motor->reiniciado());
    EXPECT_EQ(traza, (std::vector<std::string>{
                         "programa:listo",
                         "programa:salida-pedida:" + std::to_string(armazon::kCodigoReinicio),
                         "programa:salida:" + std::to_string(armazon::kCodigoReinicio)}));
}

TEST_F(Banco, EjecutarCorreElGuionYDevuelveElCodigo) {
    construir();
    // The script runs inside ejecutar(), the blocking call; its salir(7) is what lets that call
    // return, with 7.
    motor->al_ejecutar([this](memoria::Motor&) { app->salir(7); });
    EXPECT_EQ(app->ejecutar([this](App&, const EventoEjecucion& e) { anotar("programa", e); }), 7);
    EXPECT_EQ(traza.back(), "programa:salida:7");
}

// ---- Shared states
// ---------------------------------------------------------------------------------

struct Contador {
    // Gives no name for itself, so the fatal message for a missing state falls back on the full
    // C++ type name, namespaces included.
    int n = 0;
};
struct Nombrado {
    // A state that declares this constant is reported under it instead of under its C++ type name.
    static constexpr std::string_view kNombreEstado = "tirk_lib::EstadoAjustes";
};

TEST_F(Banco, ElPrimerEstadoDeCadaTipoSeQueda) {
    construir();
    // intentar_estado answers null for a type not yet managed, where estado() would be a fatal
    // failure.
    EXPECT_EQ(app->intentar_estado<Contador>(), nullptr);
    EXPECT_TRUE(app->gestionar(Contador{1}));
    // A second value of the same type is refused and the first kept: n stays 1, not 2. References
    // handed out earlier therefore keep pointing at the live state.
    EXPECT_FALSE(app->gestionar(Contador{2}));
    EXPECT_EQ(app->estado<Contador>().n, 1);
    // Copies of the handle, on any thread, see the same state.
    App copia = *app;
    // The copy is const inside the lambda and still changes the counter, since a handle only leads
    // to the shared state. The join comes before the next read, so the plain int needs no lock.
    std::thread([copia] { ++copia.estado<Contador>().n; }).join();
    EXPECT_EQ(app->estado<Contador>().n, 2);
}

TEST_F(Banco, PedirUnEstadoNoGestionadoEsFatalConElNombreDelTipo) {
    construir();
    // One type without a name of its own and one with kNombreEstado, to cover both ways the
    // message names the type.
    struct Caso {
        std::function<void()> pedir;
        std::string mensaje;
    } casos[] = {
        {[&] { (void)app->estado<Contador>(); },
         "state() called before manage() for tirk::(anonymous namespace)::Contador"},
        {[&] { (void)app->estado<Nombrado>(); },
         "state() called before manage() for tirk_lib::EstadoAjustes"},
    };
    for (auto& c : casos) {
        // A new optional for each case, so a message left by the previous one cannot make this one
        // pass.
        std::optional<std::string> mensaje;
        auto previo = tomar_gancho();
        poner_gancho([&](const InfoFallo& i) { mensaje = i.mensaje; });
        auto r = contener_fallo(c.pedir);
        // Put back inside the loop, because the hook refers to this round's mensaje.
        poner_gancho(previo);
        EXPECT_FALSE(r);
        EXPECT_EQ(mensaje, c.mensaje);
    }
}

// ---- The invoke path
// -----------------------------------------------------------------------------

TEST_F(Banco, CadaLlamadaRecibeUnaSolaRespuesta) {
    construir();
    motor->arrancar();
    ventana("principal");
    // Exactly one of valor and error is set in each case. Note "callado" against "tirk_otro": both
    // end in an error, but the first was allowed and reached the program.
    struct Caso {
        const char* comando;
        const char* direccion;
        std::optional<Json> valor;
        std::optional<std::string> error;
        bool llega_al_programa;
    } casos[] = {
        {"eco", kInicio, Json{{"a", 1}}, std::nullopt, true},
        {"eco", kWeb, Json{{"a", 1}}, std::nullopt, true},
        {"doble", kInicio, Json("primera"), std::nullopt, true},
        {"callado", kInicio, std::nullopt, "Command callado not found", true},
        // Granted to nobody, or from a page of another origin: the program never sees it.
        {"tirk_otro", kInicio, std::nullopt, "Command tirk_otro not allowed by ACL", false},
        {"eco", "https://otra.tirk.chat/", std::nullopt, "Command eco not allowed by ACL", false},
        {"eco", "https://app.tirk.chat.ejemplo.com/", std::nullopt,
         "Command eco not allowed by ACL", false},
    };
    for (const auto& c : casos) {
        // Emptied for each case so that the last check speaks of this call alone.
        llamados.clear();
        auto r = motor->jugar_invocacion("principal", c.comando, Json{{"a", 1}}, c.direccion);
        // One answer is expected in every case: "doble" answers twice and must still count one,
        // "callado" answers nothing and must still get one.
        EXPECT_EQ(r.respuestas(), 1u) << c.comando << " " << c.direccion;
        EXPECT_EQ(r.valor(), c.valor) << c.comando << " " << c.direccion;
        EXPECT_EQ(r.error(), c.error) << c.comando << " " << c.direccion;
        EXPECT_EQ(!llamados.empty(), c.llega_al_programa) << c.comando << " " << c.direccion;
    }
}

TEST_F(Banco, UnaVentanaSinCapacidadNoLlegaAlPrograma) {
    construir();
    motor->arrancar();
    // No capability in the test table names this label, so even a command granted to other windows
    // on local pages is refused.
    ventana("otra");
    auto r = motor->jugar_invocacion("otra", "eco", Json::object());
    EXPECT_EQ(r.error(), "Command eco not allowed by ACL");
    EXPECT_TRUE(llamados.empty());
}

TEST_F(Banco, LaRespuestaPuedeLlegarDesdeOtroHilo) {
    construir();
    motor->arrancar();
    ventana("principal");
    auto r = motor->jugar_invocacion("principal", "tarde", Json::object());
    // The answer comes from a detached thread; reading the value without waiting could find
    // nothing there yet.
    ASSERT_TRUE(r.esperar());
    EXPECT_EQ(r.valor(), Json("desde otro hilo"));
    EXPECT_EQ(r.respuestas(), 1u);
}

// Needs neither application nor window: a responder is just a channel around a function, and here
// that function stores what it is given.
TEST(Respondedor, LasCopiasCompartenLaUnicaRespuesta) {
    std::vector<armazon::Respuesta> recibidas;
    armazon::Respondedor r([&](armazon::Respuesta x) { recibidas.push_back(std::move(x)); });
    armazon::Respondedor copia = r;
    EXPECT_TRUE(copia.resolver_bytes({1, 2, 3}));
    // A late answer is not an error and does not throw: it returns false, and the function is not
    // called again.
    EXPECT_FALSE(r.resolver(1));
    EXPECT_FALSE(r.rechazar("no"));
    EXPECT_TRUE(r.respondido());
    // ASSERT, because the next check indexes the vector.
    ASSERT_EQ(recibidas.size(), 1u);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(recibidas[0]),
              (std::vector<std::uint8_t>{1, 2, 3}));
    // Many threads racing on one channel still answer once.
    std::atomic<int> veces = 0;
    // Counts how often the function behind the channel runs, while ganadores counts the callers
    // told that they answered. Both must be 1: an answer delivered once but claimed by two threads
    // would be caught by the second count alone.
    armazon::Respondedor disputado([&](armazon::Respuesta) { ++veces; });
    std::vector<std::thread> hilos;
    std::atomic<int> ganadores = 0;
    for (int i = 0; i < 8; ++i) {
        // Each thread takes its own copy of the responder by value; ganadores is shared by
        // reference and is atomic for that reason.
        hilos.emplace_back([disputado, &ganadores]() mutable {
            if (disputado.resolver(nullptr)) ++ganadores;
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(veces.load(), 1);
    EXPECT_EQ(ganadores.load(), 1);
}

TEST_F(Banco, LosLectoresDeArgumentosRechazanConElTextoDeLaConsola) {
    using armazon::Res;
    // In these JSON literals {"a", 1} inside {"l", ...} is the array ["a", 1] and not an object,
    // because the library reads a braced list as an object only when its elements are all pairs
    // starting with a string.
    struct Caso {
        armazon::Carga carga;
        // Reduces every reader's result to text. The number 3 gives "3.000000" because it is read
        // as a double, and 4294967296 is 2^32, one past the largest u32. Optional readers take
        // null and a missing key as nothing, but fail on a wrong type or on raw bytes; json()
        // returns a null as a value.
        std::function<std::string(const Invocacion&)> leer;
        std::string esperado;  // the value read, or the refusal
    } casos[] = {
        {Json{{"t", "hola"}}, [](const Invocacion& i) { return *i.texto("t"); }, "hola"},
        {Json::object(), [](const Invocacion& i) { return i.texto("t").error(); },
         "invalid args `t` for command `lee`: command lee missing required key t"},
        {Json{{"t", nullptr}},
         [](const Invocacion& i) { return i.texto_opcional("t")->has_value() ? "algo" : "nada"; },
         "nada"},
        {Json::object(),
         [](const Invocacion& i) { return i.texto_opcional("t")->has_value() ? "algo" : "nada"; },
         "nada"},
        {Json{{"n", -1}}, [](const Invocacion& i) { return i.sin_signo("n").error(); },
         "invalid args `n` for command `lee`: invalid value: integer `-1`, expected u64"},
        {Json{{"n", 1.5}}, [](const Invocacion& i) { return i.sin_signo("n").error(); },
         "invalid args `n` for command `lee`: invalid type: floating point `1.5`, expected u64"},
        {Json{{"n", 4294967296}}, [](const Invocacion& i) { return i.sin_signo_32("n").error(); },
         "invalid args `n` for command `lee`: invalid value: integer `4294967296`, expected u32"},
        {Json{{"n", 3}}, [](const Invocacion& i) { return std::to_string(*i.numero("n")); },
         "3.000000"},
        {Json{{"l", {"a", 1}}},
         [](const Invocacion& i) { return i.lista_textos("l").error().substr(0, 47); },
         "invalid args `l` for command `lee`: invalid typ"},
        {Json{{"j", nullptr}}, [](const Invocacion& i) { return i.json("j")->dump(); }, "null"},
        {Json{{"j", nullptr}},
         [](const Invocacion& i) { return i.json_opcional("j")->has_value() ? "algo" : "nada"; },
         "nada"},
        {Json{{"l", "a"}}, [](const Invocacion& i) { return i.lista_textos("l").error(); },
         "invalid args `l` for command `lee`: invalid type: string \"a\", expected a sequence"},
        {Json{{"l", {"a", 1}}},
         [](const Invocacion& i) { return i.lista_textos_opcional("l").error(); },
         "invalid args `l` for command `lee`: invalid type: integer `1`, expected a string"},
        {Json{{"b", 1}}, [](const Invocacion& i) { return i.booleano_opcional("b").error(); },
         "invalid args `b` for command `lee`: invalid type: integer `1`, expected a boolean"},
        // Arguments that are not an object have no keys.
        {Json::array({"t"}), [](const Invocacion& i) { return i.texto("t").error(); },
         "invalid args `t` for command `lee`: command lee missing required key t"},
        {armazon::CuerpoCrudo{{1, 2}},
         [](const Invocacion& i) { return i.texto_opcional("id").error(); },
         "invalid args `id` for command `lee`: command lee expected a value for key id but the IPC "
         "call used a bytes payload"},
    };
    for (auto& c : casos) {
        // The readers are called directly on an invocation built by hand. The responder is empty
        // because reading an argument only returns a result and sends no answer.
        Invocacion inv("lee", c.carga, "principal", "principal", kInicio, armazon::Respondedor{});
        EXPECT_EQ(c.leer(inv), c.esperado);
    }
}

TEST(Cabeceras, SeBuscanSinMirarMayusculas) {
    armazon::Cabeceras c;
    c.poner("X-Tirk-Clave", {'a'});
    // The same name in another case replaces the value instead of adding a second header: one
    // entry remains, holding 'b'.
    c.poner("x-tirk-clave", {'b'});
    EXPECT_EQ(c.todas().size(), 1u);
    EXPECT_EQ(c.obtener("X-TIRK-CLAVE"), (std::vector<std::uint8_t>{'b'}));
    EXPECT_FALSE(c.obtener("x-tirk-nombre"));
}

// ---- Listeners and events
// ----------------------------------------------------------------------------

// Only a page that listens is handed an event. A single window's sender hears of a page with
// no listener as a failure; a broadcast passes over that page and says nothing of it.
TEST_F(Banco, LosEventosLleganALosOyentesDeLaPaginaActual) {
    construir();
    motor->arrancar();
    ventana("principal");
    ventana("llamada-entrante", "llamada.html");
    // Captures the log so the test can show that a broadcast passing over a page without listeners
    // writes nothing. It has to be undone at the end.
    auto registros = log::capturar_para_prueba();
    auto escucha = motor->jugar_escuchar("principal", "tirk:navegar");
    ASSERT_TRUE(escucha.exito());
    // The answer to a listen call is the listener's id, the same number that an event carries
    // among its oyentes and that unlisten takes as eventId.
    const std::uint32_t id = escucha.valor()->get<std::uint32_t>();
    // The call window holds no listen permission: its listener is refused.
    EXPECT_EQ(motor->jugar_escuchar("llamada-entrante", "tirk:navegar").error(),
              "Command plugin:event|listen not allowed by ACL");

    // Succeeds although the call window has no listener; the same lack is an error when the event
    // is sent to one window by name.
    ASSERT_TRUE(app->emitir("tirk:navegar", Json{{"ruta", "/c/x"}}));
    // The pointer is used until the end of the test, which is fine because "principal" is not
    // destroyed in it.
    auto* p = motor->ventana("principal");
    ASSERT_EQ(p->eventos.size(), 1u);
    EXPECT_EQ(p->eventos[0].oyentes, std::vector<std::uint32_t>{id});
    EXPECT_EQ(p->eventos[0].carga, (Json{{"ruta", "/c/x"}}));
    EXPECT_TRUE(motor->ventana("llamada-entrante")->eventos.empty());
    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{});

    // Turns the result into text so that an unexpected delivery shows up as "entregado" in the
    // failed comparison.
    const auto sin_oyente = [this](const char* evento) {
        auto r = app->emitir_a("principal", evento, Json::object());
        return r ? std::string("entregado") : r.error();
    };
    EXPECT_EQ(sin_oyente("tirk:ping"), "no listener for event `tirk:ping` in window `principal`");
    ASSERT_TRUE(app->emitir_a("principal", "tirk:navegar", Json::object()));
    EXPECT_EQ(p->eventos.size(), 2u);

    // A new page starts without listeners.
    motor->jugar_carga("principal", kWeb, armazon::FaseCarga::Iniciada);
    // The listener went away when the new page started loading, not when it finished; the refused
    // event is not recorded, so the count stays at 2.
    EXPECT_EQ(sin_oyente("tirk:navegar"),
              "no listener for event `tirk:navegar` in window `principal`");

    // Unlisten takes one listener away, and with the last one the page stops listening.
    auto otra = motor->jugar_escuchar("principal", "tirk:navegar");
    ASSERT_TRUE(app->emitir_a("principal", "tirk:navegar", Json::object()));
    // Unlisten is an ordinary invocation that passes the access check, so the window needs its
    // permission as well as the one to listen.
    auto quitar = motor->jugar_invocacion(
        "principal", std::string(armazon::kComandoDejarDeEscuchar),
        Json{{"event", "tirk:navegar"}, {"eventId", otra.valor()->get<std::uint32_t>()}});
    EXPECT_TRUE(quitar.exito());
    EXPECT_EQ(sin_oyente("tirk:navegar"),
              "no listener for event `tirk:navegar` in window `principal`");
    EXPECT_EQ(p->eventos.size(), 3u);
    // A broadcast that finds no listener anywhere still succeeds; the count of 3 shows that
    // nothing was delivered.
    ASSERT_TRUE(app->emitir("tirk:navegar", nullptr));
    EXPECT_EQ(p->eventos.size(), 3u);
    EXPECT_EQ(registros->mensajes(), std::vector<std::string>{});
    log::restablecer_para_prueba();
}

// Listener ids are each document's own, counted from 1 again in the next: an event reaches only
// the ids of the document speaking now, and a javascript: address puts a document in place with
// no page load at all.
TEST_F(Banco, CadaDocumentoOyeSoloConSusPropiosOyentes) {
    construir();
    motor->arrancar();
    ventana("principal");
    // Sends one event and returns the listener ids it was addressed to, or an empty list if it was
    // refused. The count check makes sure that the ids read belong to this event and not to an
    // older one.
    const auto oyentes = [this] {
        auto* p = motor->ventana("principal");
        const std::size_t antes = p->eventos.size();
        auto r = app->emitir_a("principal", "tirk:navegar", Json::object());
        if (!r) return std::vector<std::uint32_t>{};
        EXPECT_EQ(p->eventos.size(), antes + 1);
        return p->eventos.back().oyentes;
    };
    const auto escuchar = [this] {
        return motor->jugar_escuchar("principal", "tirk:navegar").valor()->get<std::uint32_t>();
    };
    // The number identifies the document now in place; changing it to 8 below is enough to leave
    // the old listeners behind, with no load played.
    motor->jugar_documento("principal", 7);
    const std::uint32_t primero = escuchar();
    EXPECT_EQ(oyentes(), std::vector<std::uint32_t>{primero});

    motor->jugar_documento("principal", 8);
    // Checked before the new document listens. Since ids start again from 1, nuevo can equal
    // primero, and afterwards a stale listener could not be told from the new one.
    EXPECT_EQ(oyentes(), std::vector<std::uint32_t>{});
    const std::uint32_t nuevo = escuchar();
    EXPECT_EQ(oyentes(), std::vector<std::uint32_t>{nuevo});
    // An unlisten names one listener of its own document.
    EXPECT_TRUE(motor
                    ->jugar_invocacion("principal", std::string(armazon::kComandoDejarDeEscuchar),
                                       Json{{"event", "tirk:navegar"}, {"eventId", nuevo}})
                    .exito());
    EXPECT_EQ(oyentes(), std::vector<std::uint32_t>{});
}

TEST_F(Banco, NombresDeEventoYVentanasAusentes) {
    construir();
    motor->arrancar();
    ventana("principal");
    const auto ausente = app->emitir_a("no-existe", "tirk:ping", nullptr);
    ASSERT_FALSE(ausente);
    EXPECT_EQ(ausente.error(), "window `no-existe` not found");
    // The empty name, a space, "!" and a letter outside ASCII are each refused, for a broadcast as
    // for a single window. The name used further down shows that hyphens, colons and slashes are
    // accepted.
    for (const char* malo : {"", "tirk ping", "tirk:ping!", "tirk:ñ"}) {
        EXPECT_FALSE(app->emitir(malo, nullptr)) << malo;
        EXPECT_FALSE(app->emitir_a("principal", malo, nullptr)) << malo;
    }
    ASSERT_TRUE(motor->jugar_escuchar("principal", "deep-link://new-url").exito());
    EXPECT_TRUE(app->emitir("deep-link://new-url", Json::array({"tirk://x"})));
    // Counts the deliveries to all windows: the refused names have left no trace, so only the deep
    // link is there.
    EXPECT_EQ(motor->eventos().size(), 1u);
}

TEST_F(Banco, UnEventoEmitidoDesdeOtroHiloSePublica) {
    construir();
    motor->arrancar();
    ventana("principal");
    ASSERT_TRUE(motor->jugar_escuchar("principal", "tirk:ping").exito());
    App copia = *app;
    // True here means that the delivery was posted, not made: the window's list is still empty
    // after the join and fills when vaciar() runs.
    std::thread([copia] { EXPECT_TRUE(copia.emitir_a("principal", "tirk:ping", nullptr)); }).join();
    EXPECT_TRUE(motor->ventana("principal")->eventos.empty());
    motor->vaciar();
    EXPECT_EQ(motor->ventana("principal")->eventos.size(), 1u);
}

// A window whose page refuses the event: the sender on the main thread is told, a broadcast
// still reaches the other windows, and a sender elsewhere is not waited for.
TEST_F(Banco, UnEventoRechazadoSeContestaEnElHiloPrincipal) {
    construir();
    motor->arrancar();
    ventana("principal");
    ventana("secundaria");
    for (const char* etiqueta : {"principal", "secundaria"}) {
        ASSERT_TRUE(motor->jugar_escuchar(etiqueta, "tirk:ping").exito());
    }
    // The failure stays in force for each event to this window until it is cleared with
    // std::nullopt.
    motor->fallar_eventos("principal", "sin página");
    const auto r = app->emitir_a("principal", "tirk:ping", nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin página");
    // The broadcast succeeds even though one of its two windows refused, and the next line shows
    // that the refusal did not stop it.
    EXPECT_TRUE(app->emitir("tirk:ping", nullptr));
    EXPECT_EQ(motor->ventana("secundaria")->eventos.size(), 1u);
    App copia = *app;
    // Off the main thread the sender gets true as soon as the job is posted, so the refusal that
    // comes later in vaciar() is not seen by it.
    std::thread([copia] { EXPECT_TRUE(copia.emitir_a("principal", "tirk:ping", nullptr)); }).join();
    motor->vaciar();
    EXPECT_TRUE(motor->ventana("principal")->eventos.empty());

    motor->fallar_eventos("principal", std::nullopt);
    EXPECT_TRUE(app->emitir_a("principal", "tirk:ping", nullptr));
    EXPECT_EQ(motor->ventana("principal")->eventos.size(), 1u);
}

// The form with a continuation hands every sender the delivery's own result: at once on the
// main thread or when nothing could be posted, after the posted delivery otherwise, and once
// only, also when the loop drops the job.
TEST_F(Banco, ElResultadoDeUnEnvioLlegaALaContinuacion) {
    construir();
    motor->arrancar();
    ventana("principal");
    ASSERT_TRUE(motor->jugar_escuchar("principal", "tirk:ping").exito());
    std::vector<std::string> resultados;
    // This local name hides the fixture's anotar for the rest of the test. It holds a reference to
    // resultados, which outlives the posted deliveries that call it.
    const auto anotar = [&resultados](armazon::Hecho r) {
        resultados.push_back(r ? "ok" : r.error());
    };
    app->emitir_a("principal", "tirk:ping", nullptr, anotar);
    app->emitir_a("no-existe", "tirk:ping", nullptr, anotar);
    app->emitir_a("principal", "tirk ping", nullptr, anotar);
    // Four sends, four different ends: delivered, no such window, a name that is not valid, and a
    // window that does not listen to that event.
    app->emitir_ordenado_a("principal", "tirk:otro", armazon::JsonOrdenado::object(), anotar);
    // Nothing has been drained yet, so four results here prove that each continuation ran inside
    // its own call.
    ASSERT_EQ(resultados.size(), 4u);
    EXPECT_EQ(resultados[0], "ok");
    EXPECT_EQ(resultados[1], "window `no-existe` not found");
    EXPECT_NE(resultados[2], "ok");
    EXPECT_EQ(resultados[3], "no listener for event `tirk:otro` in window `principal`");
    resultados.clear();

    // From another thread: nothing is known until the main thread delivers.
    App copia = *app;
    // The references are good because the thread is joined before this returns. What is left
    // afterwards is the posted delivery, which runs in vaciar() on the main thread.
    const auto desde_otro_hilo = [&copia, &anotar] {
        std::thread([&copia, &anotar] {
            copia.emitir_a("principal", "tirk:ping", nullptr, anotar);
        }).join();
    };
    desde_otro_hilo();
    EXPECT_TRUE(resultados.empty());
    motor->vaciar();
    EXPECT_EQ(resultados, (std::vector<std::string>{"ok"}));

    motor->fallar_eventos("principal", "sin página");
    desde_otro_hilo();
    motor->vaciar();
    // Cleared only after the drain: the failure has to be in force when the delivery runs, not
    // when it is posted.
    motor->fallar_eventos("principal", std::nullopt);
    // The window closes after the sender looked it up, before the delivery; another window
    // keeps the loop running.
    ventana("otra");
    desde_otro_hilo();
    // The window is looked up again at delivery time, so the posted event ends with "not found"
    // and does not reach a window that is gone. Its continuation still runs.
    ASSERT_TRUE(app->ventana("principal")->destruir());
    motor->vaciar();
    EXPECT_EQ(resultados,
              (std::vector<std::string>{"ok", "sin página", "window `principal` not found"}));
}

// ---- Windows
// ---------------------------------------------------------------------------------------------

TEST_F(Banco, ElCierreSePublicaYLlegaDespuesDeLaRespuesta) {
    construir();
    motor->arrancar();
    ventana("principal");
    ventana("secundaria");
    std::vector<std::string> vistos;
    // The listener belongs to the window and not to this temporary handle, so it still hears the
    // close further down.
    app->ventana("secundaria")->al_evento([&](armazon::Ventana&, const armazon::EventoVentana& e) {
        if (std::holds_alternative<armazon::evento_ventana::CierrePedido>(e))
            vistos.push_back("cierre");
        if (std::holds_alternative<armazon::evento_ventana::Destruida>(e))
            vistos.push_back("destruida");
    });
    // The handler asks for the window's close and then answers. The close is only queued, so when
    // this returns the answer is in and the window is still open.
    auto r = motor->jugar_invocacion("secundaria", "cerrar", Json::object(), kWeb);
    EXPECT_TRUE(r.exito());
    EXPECT_TRUE(app->ventana("secundaria").has_value());
    EXPECT_TRUE(vistos.empty());
    // Runs the queued close, which first offers the chance to prevent it and, as nobody does,
    // destroys the window.
    motor->vaciar();
    EXPECT_FALSE(app->ventana("secundaria").has_value());
    EXPECT_EQ(vistos, (std::vector<std::string>{"cierre", "destruida"}));
    EXPECT_FALSE(motor->terminado());  // "principal" is still there
}

TEST_F(Banco, UnCierrePrevenidoDejaLaVentanaYDestruirNoPideCierre) {
    construir();
    motor->arrancar();
    auto v = ventana("principal");
    int cierres = 0;
    v.al_evento([&](armazon::Ventana& w, const armazon::EventoVentana& e) {
        if (const auto* c = std::get_if<armazon::evento_ventana::CierrePedido>(&e)) {
            ++cierres;
            // The veto works through a const event, like that of the exit request.
            c->prevenir();
            EXPECT_TRUE(w.ocultar());
        }
    });
    // A close by the user and one by the program's cerrar() raise the same event, so the count is
    // 2 after both and the window survives both.
    motor->jugar_cierre("principal");
    ASSERT_TRUE(v.cerrar());
    motor->vaciar();
    EXPECT_EQ(cierres, 2);
    EXPECT_TRUE(v.existe());
    EXPECT_EQ(v.es_visible(), false);
    ASSERT_TRUE(v.destruir());
    // Still 2: destruir() goes straight to destruction and gives handlers no say.
    EXPECT_EQ(cierres, 2);
    EXPECT_FALSE(v.existe());
}

TEST_F(Banco, UnaEtiquetaEnUsoNoSeConstruyeYUnaLiberadaSi) {
    construir();
    motor->arrancar();
    auto vieja = ventana("llamada-entrante", "llamada.html?llamada=1");
    // Keeps a window open while the call window is destroyed and built again; destroying the last
    // one would ask for an exit.
    ventana("principal");
    auto repetida =
        armazon::ConstructorVentana(*app, "llamada-entrante", PaginaLocal{"llamada.html"})
            .construir();
    ASSERT_FALSE(repetida);
    EXPECT_EQ(repetida.error(), "a webview with label `llamada-entrante` already exists");

    ASSERT_TRUE(vieja.destruir());
    auto nueva = ventana("llamada-entrante", "llamada.html?llamada=2");
    // Handles are tied to the window's id and not to its label, so one left over from the old
    // window cannot act on the new one.
    EXPECT_NE(nueva.id(), vieja.id());
    // The old handle never reaches the window that took its label.
    EXPECT_FALSE(vieja.existe());
    EXPECT_FALSE(vieja.ocultar());
    // This checks that the query fails, not that the window is hidden: the result holds either a
    // bool or an error, and false means an error.
    EXPECT_FALSE(vieja.es_visible());
    EXPECT_EQ(motor->ventana("llamada-entrante")->direccion,
              "armazon://localhost/llamada.html?llamada=2");
    EXPECT_TRUE(motor->ventana("llamada-entrante")->pedidas<armazon::peticion::Ocultar>().empty());
}

TEST_F(Banco, DesdeOtroHiloLasPeticionesSePublicanYLasConsultasEsperan) {
    construir();
    motor->arrancar();
    auto v = ventana("principal");
    // Set last in the thread, so the loop below keeps stepping the main thread until the query has
    // had its answer. Without those steps the query would wait without end.
    std::atomic<bool> listo = false;
    armazon::Res<bool> maximizada_en_hilo = false;
    std::thread hilo([&] {
        EXPECT_TRUE(v.maximizar());                // delivered, not yet done
        // Queued behind the maximize request, so by the time it is answered the window is already
        // maximized and the value is true.
        maximizada_en_hilo = v.esta_maximizada();  // waits for the main thread
        listo = true;
    });
    while (!listo) motor->paso();
    // The join also makes it right to read maximizada_en_hilo here, which is a plain variable.
    hilo.join();
    EXPECT_EQ(maximizada_en_hilo, true);
    EXPECT_TRUE(motor->ventana("principal")->maximizada);
}

TEST_F(Banco, UnaEsperaDesdeOtroHiloNoSobreviveAlBucle) {
    construir();
    motor->arrancar();
    auto v = ventana("principal");
    // A shell call and a job of the program wait on the main thread; the loop ends first.
    std::optional<armazon::Res<bool>> visible;
    std::optional<armazon::Res<int>> cinco;
    std::thread consulta([&] { visible = v.es_visible(); });
    std::thread trabajo([&] { cinco = app->en_hilo_principal_y_esperar([] { return 5; }); });
    // Both jobs must be in the queue before the loop ends, or the test would check something else.
    // The limit makes a job that does not arrive a failed check instead of an endless wait.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (motor->pendientes() < 2 && std::chrono::steady_clock::now() < limite) {
        std::this_thread::yield();
    }
    EXPECT_EQ(motor->pendientes(), 2U);
    // Ending the loop drops the two queued jobs, and dropping them is what wakes the waiting
    // threads with an error; otherwise the joins below would not return.
    motor->terminar(0);
    consulta.join();
    trabajo.join();
    EXPECT_EQ(visible, std::unexpected(std::string("the event loop ended first")));
    EXPECT_EQ(cinco, std::unexpected(std::string("the event loop ended first")));

    // Later waits from elsewhere fail at once; the main thread still runs its own at once.
    std::thread([&] {
        // A wait that starts after the end has its own message, "is gone", as against "ended
        // first" for one that was already queued.
        EXPECT_EQ(v.es_visible(), std::unexpected(std::string("the event loop is gone")));
        EXPECT_EQ(app->en_hilo_principal_y_esperar([] {}),
                  std::unexpected(std::string("the event loop is gone")));
    }).join();
    // On the main thread queries and jobs run directly, without the queue, so they work even with
    // the loop gone.
    EXPECT_EQ(v.es_visible(), true);
    EXPECT_EQ(app->en_hilo_principal_y_esperar([] { return 5; }), 5);
}

TEST_F(Banco, EnElHiloPrincipalLasPeticionesSonInmediatasYSusFallosSeVen) {
    construir();
    motor->arrancar();
    auto v = ventana("principal");
    // The two planned failures touch one kind of request and one query; the full-screen request
    // still succeeds.
    motor->fallar_peticion<armazon::peticion::Posicion>("principal", "la ventana no se mueve");
    motor->fallar_consulta("principal", armazon::Consulta::Maximizada, "no se sabe");
    EXPECT_TRUE(v.fijar_pantalla_completa(true));
    EXPECT_TRUE(motor->ventana("principal")->pantalla_completa);
    EXPECT_EQ(v.fijar_posicion({10, 10}).error(), "la ventana no se mueve");
    EXPECT_EQ(v.esta_maximizada().error(), "no se sabe");
    // Waiting on the main thread for itself would lock up, so the job is run in place; no step of
    // the queue is needed.
    EXPECT_EQ(app->en_hilo_principal_y_esperar([] { return 5; }), 5);
}

TEST_F(Banco, LasOrdenesDeLaConsolaPasanPorElControlYActuan) {
    construir();
    motor->arrancar();
    auto p = ventana("principal");
    ventana("llamada-entrante", "llamada.html");
    const std::string alternar(armazon::kComandoAlternarMaximizado);
    const std::string arrastrar(armazon::kComandoArrastrar);

    // The same command maximizes and restores, so it is sent twice to see both directions.
    EXPECT_TRUE(motor->jugar_invocacion("principal", alternar, Json::object()).exito());
    EXPECT_TRUE(motor->ventana("principal")->maximizada);
    EXPECT_TRUE(motor->jugar_invocacion("principal", alternar, Json::object()).exito());
    EXPECT_FALSE(motor->ventana("principal")->maximizada);
    EXPECT_EQ(motor->jugar_invocacion("principal", arrastrar, Json::object()).error(),
              "Command plugin:window|start_dragging not allowed by ACL");

    EXPECT_TRUE(motor->jugar_invocacion("llamada-entrante", arrastrar, Json::object()).exito());
    EXPECT_EQ(motor->ventana("llamada-entrante")->arrastres, 1u);
    // Same window and same command as the call that just worked, but from the service's address:
    // its capability names no remote pattern, so it is refused.
    EXPECT_EQ(motor->jugar_invocacion("llamada-entrante", arrastrar, Json::object(), kWeb).error(),
              "Command plugin:window|start_dragging not allowed by ACL");

    // A window the user cannot resize is not maximized by the page either.
    auto fija = armazon::ConstructorVentana(*app, "secundaria", PaginaLocal{"index.html"})
                    .redimensionable(false)
                    .construir();
    ASSERT_TRUE(fija);
    // The command is allowed and answered with success even though it changes nothing on a window
    // with a fixed size.
    EXPECT_TRUE(motor->jugar_invocacion("secundaria", alternar, Json::object()).exito());
    EXPECT_FALSE(motor->ventana("secundaria")->maximizada);
}

TEST_F(Banco, LosGanchosDeLaVistaWebLlegan) {
    construir();
    motor->arrancar();
    std::vector<std::string> vistos;
    auto v =
        armazon::ConstructorVentana(*app, "principal", PaginaLocal{"index.html"})
            .al_cargar_pagina([&](armazon::Ventana& w, const armazon::CargaPagina& c) {
                // Records the phase with the address, so the check below covers both the order of
                // start and end and the address given to each.
                vistos.push_back(w.etiqueta() +
                                 (c.fase == armazon::FaseCarga::Iniciada ? ":inicio:" : ":fin:") +
                                 c.direccion);
            })
            .al_navegar([](const std::string& d, const armazon::Gesto&) {
                // True lets the navigation go on and false stops it.
                return d.starts_with("https://app.");
            })
            .al_cambiar_titulo(
                [&](armazon::Ventana& w, const std::string& t) { EXPECT_TRUE(w.fijar_titulo(t)); })
            .construir();
    ASSERT_TRUE(v);
    motor->jugar_pagina("principal", kWeb);
    EXPECT_EQ(vistos, (std::vector<std::string>{std::string("principal:inicio:") + kWeb,
                                                std::string("principal:fin:") + kWeb}));
    EXPECT_TRUE(motor->jugar_navegacion("principal", "https://app.tirk.chat/x"));
    EXPECT_FALSE(motor->jugar_navegacion("principal", "file:///etc/passwd"));
    // Without a handler of its own, no web view opens windows.
    EXPECT_FALSE(motor->jugar_ventana_nueva("principal", kWeb));
    // The title given by the page becomes the window's only because the hook above sets it; the
    // handle then reads it back.
    motor->jugar_titulo("principal", "Sala");
    EXPECT_EQ(v->titulo(), "Sala");

    std::vector<armazon::FalloProceso> fallos;
    // Goes unheard and is not kept for later: after listening starts, two more failures are played
    // and exactly two are received.
    motor->jugar_sin_respuesta("principal");  // nobody listens yet
    ASSERT_TRUE(
        v->escuchar_fallo_proceso([&](const armazon::FalloProceso& f) { fallos.push_back(f); }));
    motor->jugar_sin_respuesta("principal");
    motor->jugar_fallo_proceso("principal", {armazon::ProcesoWeb::Renderizador,
                                             armazon::RazonFallo::SeCayo, std::nullopt});
    // ASSERT, because the checks below index the vector.
    ASSERT_EQ(fallos.size(), 2u);
    EXPECT_EQ(fallos[0].tipo, armazon::ProcesoWeb::RenderizadorSinRespuesta);
    EXPECT_EQ(fallos[0].razon, armazon::RazonFallo::SinRespuesta);
    EXPECT_EQ(fallos[1].tipo, armazon::ProcesoWeb::Renderizador);
    EXPECT_EQ(fallos[1].razon, armazon::RazonFallo::SeCayo);
}

TEST(EnlacesProfundos, LosEsquemasSeLeenSinRechazarNada) {
    using armazon::Json;
    // Wraps a value as deep-link, desktop, schemes, the nesting in which the reader looks for it.
    const auto en = [](Json esquemas) {
        return Json{{"deep-link", {{"desktop", {{"schemes", std::move(esquemas)}}}}}};
    };
    // A single string or a list of them is read, in lower case: "TiRk" gives "tirk". Entries that
    // are not strings are skipped, a nested list included, so ["A", 1, null, "b", ["c"]] gives a
    // and b. Any other shape, at any level, gives an empty list and no error.
    const std::pair<Json, std::vector<std::string>> casos[] = {
        {en("TiRk"), {"tirk"}},
        {en(Json::array({"A", 1, nullptr, "b", Json::array({"c"})})), {"a", "b"}},
        {en(7), {}},
        {en(Json::object({{"x", "y"}})), {}},
        {Json::array({"tirk"}), {}},
        {Json{{"deep-link", Json::array({Json::object({{"schemes", "tirk"}})})}}, {}},
        {Json{{"deep-link", {{"desktop", Json::array({"tirk"})}}}}, {}},
        {Json{{"deep-link", {{"desktop", nullptr}}}}, {}},
        {Json{{"otro", 1}}, {}},
        {Json(nullptr), {}},
    };
    for (const auto& [complementos, esperado] : casos) {
        EXPECT_EQ(armazon::esquemas_configurados(complementos), esperado) << complementos.dump();
    }
}

}  // namespace
}  // namespace tirk

// The run function: the missing-runtime message, the plug-ins in their order, the context
// thread's failures, the build, and the whole program started on the headless back end.

#include "programa/run.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "avisos/acciones_aviso.hpp"
#include "comandos/propios.hpp"
#include "comun/async.hpp"
#include "fallos/fallos.hpp"
#include "programa/reanudar.hpp"
#include "soltar/almacen.hpp"
#include "tests/programa/banco.hpp"

namespace tirk {
namespace {

// The headless back end, with its plug-in factory recording the order in which the program
// asks for plug-ins, and able to give a single-instance plug-in that refuses to start.
class FabricaGrabadora final : public armazon::FabricaComplementos {
  public:
    // Keeps a reference and no ownership: the wrapped factory belongs to the in-memory engine,
    // which has to outlive this object. MotorGrabador meets that by holding the engine in a shared
    // pointer next to this factory.
    explicit FabricaGrabadora(memoria::FabricaMemoria& base) : base_(base) {}
    std::shared_ptr<armazon::InstanciaUnica> instancia_unica(
        armazon::AlSegundaInstancia manejador) override {
        // The name is noted before the refusal is considered, so the list shows what was asked for
        // even when the plug-in then fails to start.
        pedidos.emplace_back("single-instance");
        if (instancia_rota) return std::make_shared<InstanciaRota>();
        return base_.instancia_unica(std::move(manejador));
    }
    std::shared_ptr<armazon::EnlacesProfundos> enlaces_profundos() override {
        pedidos.emplace_back("deep-link");
        return base_.enlaces_profundos();
    }
    std::shared_ptr<armazon::AlIniciarSesion> al_iniciar_sesion(
        std::vector<std::string> argumentos) override {
        pedidos.emplace_back("autostart");
        return base_.al_iniciar_sesion(std::move(argumentos));
    }
    std::shared_ptr<armazon::Abridor> abridor() override {
        pedidos.emplace_back("opener");
        return base_.abridor();
    }
    std::shared_ptr<armazon::Actualizador> actualizador() override {
        pedidos.emplace_back("updater");
        return base_.actualizador();
    }
    std::shared_ptr<armazon::AtajosGlobales> atajos_globales(armazon::AlAtajo manejador) override {
        pedidos.emplace_back("global-shortcut");
        return base_.atajos_globales(std::move(manejador));
    }
    std::shared_ptr<armazon::EstadoVentanas> estado_ventanas(
        armazon::AjustesEstadoVentanas ajustes) override {
        pedidos.emplace_back("window-state");
        return base_.estado_ventanas(std::move(ajustes));
    }
    // The log plug-in is passed on without being noted. A test that compares `pedidos` therefore
    // sees seven names at most from one start, and the moment the log is set up is checked by
    // other means.
    std::shared_ptr<armazon::ComplementoRegistro> registro(armazon::AjustesRegistro a) override {
        return base_.registro(std::move(a));
    }

    std::vector<std::string> pedidos;
    bool instancia_rota = false;

  private:
    // Creating this plug-in succeeds; the error comes later, from `iniciar`. That exercises the
    // path where the application collects a plug-in's own message while it is being built, and the
    // text reappears at the end of the fatal message.
    class InstanciaRota final : public armazon::InstanciaUnica {
      public:
        armazon::Hecho iniciar(armazon::App&) override {
            return std::unexpected(std::string("socket ocupado"));
        }
    };
    memoria::FabricaMemoria& base_;
};

// Stands between the program and the in-memory engine. It forwards the engine's calls unchanged
// and swaps in the recording factory for plug-ins, so a test can script and inspect `motor`
// directly while `run` works through the wrapper.
class MotorGrabador final : public armazon::Motor {
  public:
    // The parameter has been moved from by the time `fabrica` is initialised, so that initialiser
    // reads the member `m_` instead. This works because `m_` is declared before `fabrica`, and
    // members are initialised in declaration order.
    explicit MotorGrabador(std::shared_ptr<memoria::Motor> m)
        : m_(std::move(m)), fabrica(m_->fabrica()) {}
    // The receiver goes straight to the inner engine, so what a test plays on that engine reaches
    // the application without passing through this class again.
    void conectar(armazon::Receptor& r) override { m_->conectar(r); }
    bool es_hilo_principal() const override { return m_->es_hilo_principal(); }
    bool publicar(std::function<void()> t) override { return m_->publicar(std::move(t)); }
    int ejecutar() override { return m_->ejecutar(); }
    void terminar(int c) override { m_->terminar(c); }
    [[noreturn]] void reiniciar_proceso() override { m_->reiniciar_proceso(); }
    armazon::Res<armazon::IdVentana> crear_ventana(const armazon::DescripcionVentana& d) override {
        return m_->crear_ventana(d);
    }
    armazon::Hecho pedir(armazon::IdVentana id, const armazon::Peticion& p) override {
        return m_->pedir(id, p);
    }
    armazon::Res<armazon::ValorConsulta> consultar(armazon::IdVentana id,
                                                   armazon::Consulta c) override {
        return m_->consultar(id, c);
    }
    armazon::Res<armazon::Entrega> entregar_evento(armazon::IdVentana id,
                                                   const armazon::EventoPagina& e) override {
        return m_->entregar_evento(id, e);
    }
    armazon::Hecho escuchar_fallo_proceso(armazon::IdVentana id) override {
        return m_->escuchar_fallo_proceso(id);
    }
    armazon::Res<std::optional<armazon::Monitor>> monitor_principal() override {
        return m_->monitor_principal();
    }
    armazon::Res<std::vector<armazon::Monitor>> monitores() override { return m_->monitores(); }
    armazon::Res<std::optional<armazon::Monitor>> monitor_en(armazon::PosicionLogica p) override {
        return m_->monitor_en(p);
    }
    armazon::Hecho fijar_menu_app(const std::optional<armazon::Menu>& menu) override {
        return m_->fijar_menu_app(menu);
    }
    armazon::Hecho menu_cambiado(const std::shared_ptr<armazon::detalle::NodoMenu>& n) override {
        return m_->menu_cambiado(n);
    }
    armazon::Res<armazon::IdBandeja> crear_bandeja(const armazon::DescripcionBandeja& d) override {
        return m_->crear_bandeja(d);
    }
    armazon::Hecho cambiar_bandeja(armazon::IdBandeja id,
                                   const armazon::DescripcionBandeja& d) override {
        return m_->cambiar_bandeja(id, d);
    }
    armazon::Res<std::optional<armazon::RectanguloLogico>> rectangulo_bandeja(
        armazon::IdBandeja id) override {
        return m_->rectangulo_bandeja(id);
    }
    armazon::Res<armazon::Imagen> decodificar_imagen(std::span<const std::uint8_t> b) override {
        return m_->decodificar_imagen(b);
    }
    std::optional<armazon::Imagen> icono_predeterminado() const override {
        return m_->icono_predeterminado();
    }
    // The one call that is not forwarded: the program gets the recorder, which in turn asks the
    // inner engine's factory for the real in-memory plug-ins.
    armazon::FabricaComplementos& complementos() override { return fabrica; }

  private:
    // Must stay declared above `fabrica`, which is built from it and refers into it. Destruction
    // runs in reverse, so the reference held there never outlives the engine.
    std::shared_ptr<memoria::Motor> m_;

  public:
    // Public so that a test can read `pedidos` and set `instancia_rota` before calling `run`.
    FabricaGrabadora fabrica;
};

// Fixture for tests that call `run` itself. It hands over a platform whose steps are recorded, and
// keeps the engine, clock and logs on its own side, so they can still be examined after `run` has
// returned and the application is gone.
class Run : public prueba::Banco {
  protected:
    void SetUp() override {
        Banco::SetUp();
        fijar_reloj(reloj_);
        // The recovery watch and the update check are tasks of the async runtime; here they
        // wait for a clock nobody moves.
        sin_tareas(reloj_);
    }
    // Builds the platform from the fixture's state at the moment of the call, so whatever a test
    // changes in `sistema` must be set first. The callbacks capture `this` and read
    // `fallo_contexto_` when `run` calls them.
    Plataforma plataforma() {
        Plataforma p;
        // Every request is counted and answered with the same wrapper, so a count of zero proves
        // that `run` ended before it wanted an engine.
        p.crear_motor = [this] {
            ++motores_;
            return envoltura_;
        };
        p.sistema = sistema.sistema();
        p.carpetas = armazon::CarpetasBase{roaming(), locales()};
        p.instalar_gancho = [this] { pasos_.emplace_back("instalar_gancho"); };
        // The context is moved out, so one fixture can feed a single successful start. The tests
        // that call `run` more than once end before this point or take the error branch, which
        // leaves `contexto_` untouched.
        p.construir_contexto = [this] -> std::expected<armazon::Contexto, contexto::ErrorContexto> {
            pasos_.emplace_back("construir_contexto");
            if (fallo_contexto_) return std::unexpected(*fallo_contexto_);
            return std::move(contexto_);
        };
        p.preparar = piezas();
        return p;
    }

    std::shared_ptr<RelojManual> reloj_ = std::make_shared<RelojManual>(1'700'000'000'000);
    // Wraps the engine that `motor` holds once the base part of the fixture is constructed, before
    // SetUp runs. Putting another engine in `motor` later would leave this wrapper on the old one.
    std::shared_ptr<MotorGrabador> envoltura_ = std::make_shared<MotorGrabador>(motor);
    // How many times `run` asked the platform for an engine.
    int motores_ = 0;
    // When set, the context step returns this error instead of a context.
    std::optional<contexto::ErrorContexto> fallo_contexto_;
    // The platform's steps `run` took, in order.
    std::vector<std::string> pasos_;
};

TEST(TextoSinWebview, CincoIdiomasConLaMarca) {
    // Sizes in bytes of the templates, not in characters: accented letters take two bytes in
    // UTF-8. The first is 126 with the placeholder and 123 once the name is in, which is the
    // length of the Spanish message spelled out in the next test.
    const std::vector<std::size_t> largos = {126, 105, 131, 130, 125};
    for (std::uint8_t i = 0; i < 5; ++i) {
        const auto texto = texto_sin_webview(i);
        EXPECT_EQ(texto.size(), largos[i] - 3) << int(i);  // "{marca}" (7 bytes) became "Tirk"
        EXPECT_EQ(texto.find("{marca}"), std::string::npos);
        EXPECT_NE(texto.find("Tirk"), std::string::npos);
    }
    // An index past the five languages gives the first text instead of reading out of range.
    EXPECT_EQ(texto_sin_webview(9), texto_sin_webview(0));
}

// Without the runtime, the user is told in their language; Yes opens the download page; either
// way the program ends with 0 before any shell exists.
TEST_F(Run, SinElRuntimeSeAvisaYSeTermina) {
    struct Caso {
        std::string idioma;
        int respuesta;
        std::string texto;
        bool abre;
    };
    // The first row spells out the French text and the second reuses index 3, which ties that
    // index to French. Italian has no text of its own, so the third row expects the Spanish one.
    const std::vector<Caso> casos = {
        {"fr-FR", sistema::kRespuestaSi,
         "Tirk a besoin de Microsoft Edge WebView2, qui n'est pas installé sur ce PC.\n\n"
         "Ouvrir la page de téléchargement de Microsoft ?",
         true},
        {"fr-FR", sistema::kRespuestaNo, texto_sin_webview(3), false},
        {"it-IT", sistema::kRespuestaNo,
         "Tirk necesita Microsoft Edge WebView2, que no está instalado en este equipo.\n\n"
         "¿Abrir la página de descarga de Microsoft?",
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.idioma);
        plataforma::IdiomasFijos idiomas{{c.idioma}};
        plataforma::poner_idiomas(&idiomas);
        // A new system for each row, because the message boxes and opened pages accumulate in it
        // and the checks below expect exactly one box and the pages of this row alone.
        sistema = memoria::SistemaMemoria{};
        // An empty version is how the probe reports that the runtime is not installed.
        sistema.sonda_webview = std::make_shared<sistema::SondaWebviewFija>(std::nullopt);
        // The answer is queued before `run`, since the box is shown and answered inside that call.
        sistema.caja_mensaje->responder(c.respuesta);
        // The steps also accumulate across rows, as the fixture lives for the whole loop.
        pasos_.clear();

        EXPECT_EQ(run(plataforma()), 0);

        const auto cajas = sistema.caja_mensaje->mostradas();
        ASSERT_EQ(cajas.size(), 1U);
        EXPECT_EQ(cajas[0].texto, c.texto);
        EXPECT_EQ(cajas[0].titulo, "Tirk");
        EXPECT_EQ(cajas[0].estilo, 0x34U);
        EXPECT_EQ(sistema.lanzador->abiertas(),
                  c.abre ? std::vector<std::string>{std::string(kPaginaDescargaWebview)}
                         : std::vector<std::string>{});
        // Together with the recorded steps this fixes the order: the hook is installed first, then
        // the runtime is looked for, and neither an engine nor a context is made when it is
        // absent.
        EXPECT_EQ(motores_, 0);
        EXPECT_EQ(pasos_, (std::vector<std::string>{"instalar_gancho"}));
        // The language source was given as the address of the local `idiomas`, so the fixture's
        // own is put back before that object dies at the end of the iteration.
        plataforma::poner_idiomas(&idiomas_);
    }
}

TEST_F(Run, ArrancaConSusComplementosEnOrdenYTerminaConElCodigoDelBucle) {
    std::size_t enfoques_antes = 0;
    std::size_t enfoques_tras_atajo = 0;
    // This script runs inside the engine's loop, when the application is already set up and its
    // plug-ins exist. It records what it sees in locals of the test, and those are compared after
    // `run` returns.
    motor->al_ejecutar([&](memoria::Motor& m) {
        pasos_.emplace_back("bucle");
        // Counts the focus requests the main window has received so far. The comparison is between
        // two counts, so requests made during the start do not matter.
        auto enfoques = [&m] {
            return m.ventana("principal")->pedidas<armazon::peticion::Enfocar>().size();
        };
        // A second launch carrying this argument comes from a notification. The program logs it as
        // such and leaves the window where it is.
        m.fabrica().ultima_instancia_unica->jugar_segunda_instancia({"tirk", "-ToastActivated"},
                                                                    "");
        enfoques_antes = enfoques();
        // The shortcut is parsed and registered by the test itself, so the press below does not
        // depend on one being configured in the settings.
        m.fabrica().ultimo_atajos->registrar(*m.fabrica().ultimo_atajos->analizar("Control+Alt+Z"));
        // Without the quick-access panel, the shortcut brings the main window to the front.
        m.fabrica().ultimo_atajos->jugar_atajo("Control+Alt+Z", armazon::EstadoAtajo::Pulsado);
        enfoques_tras_atajo = enfoques();
        // Ends the loop through the normal exit path. That path also writes the settings file read
        // at the end of the test.
        m.jugar_senal_salida();
    });

    EXPECT_EQ(run(plataforma()), 0);

    // An exact comparison, order included: adding, dropping or moving a plug-in in the program has
    // to be reflected here.
    EXPECT_EQ(envoltura_->fabrica.pedidos,
              (std::vector<std::string>{"single-instance", "deep-link", "autostart", "opener",
                                        "updater", "global-shortcut", "window-state"}));
    const auto& estado_ventanas = motor->fabrica().ultimo_estado_ventanas->ajustes();
    EXPECT_EQ(estado_ventanas.archivo, ".window-state.json");
    // Equality on the whole mask, so a further flag would fail as surely as a missing one.
    EXPECT_EQ(estado_ventanas.banderas, armazon::kEstadoPosicion | armazon::kEstadoMaximizada |
                                            armazon::kEstadoPantallaCompleta);
    EXPECT_TRUE(estado_ventanas.excluidas.empty());
    EXPECT_TRUE(motor->fabrica().ultimo_al_iniciar->argumentos().empty());

    EXPECT_EQ(pasos_, (std::vector<std::string>{"instalar_gancho", "construir_contexto", "bucle"}));
    // The setup hook ran when the loop started: the log plug-in is the back end's.
    EXPECT_TRUE(ajustes_registro_);
    EXPECT_EQ(enfoques_tras_atajo, enfoques_antes + 1);
    EXPECT_TRUE(registrado("instancia única: la lanzó un aviso; sin mostrar la ventana"));
    // The exit request saved the window's size and place.
    std::ifstream ajustes(datos() / kArchivoAjustes);
    const std::string texto{std::istreambuf_iterator<char>(ajustes), {}};
    // Two checks are needed: the first proves the key was written, but it would also pass for a
    // null value, which the second rules out.
    EXPECT_NE(texto.find("\"ventana\":"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("\"ventana\":null"), std::string::npos) << texto;
}

TEST_F(Run, LosFallosDelContexto) {
    // A thread that cannot be created is fatal, and its message is fixed: the detail "EAGAIN"
    // given here does not appear in it.
    fallo_contexto_ = contexto::ErrorContexto{contexto::FalloContexto::SinHilo, "EAGAIN"};
    EXPECT_EQ(prueba::fatal_de([this] { (void)run(plataforma()); }),
              "unable to create thread with 8MiB stack");

    // A failure while the context is being built is handled differently: `run` comes back with
    // exit code 101 and writes a single line to the error stream. The earlier fatal run does not
    // disturb this one, since the context was never handed over.
    fallo_contexto_ = contexto::ErrorContexto{contexto::FalloContexto::AlConstruir, "roto"};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(plataforma()), 101);
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::ranges::count(error, '\n'), 1) << error;
    EXPECT_FALSE(motor->ventana("principal"));
}

TEST_F(Run, SiLaAplicacionNoSeConstruyeEsUnFalloFatal) {
    // The refusal text travels from `InstanciaRota::iniciar` through the application's build,
    // gaining the plug-in's name and then the program's own prefix on the way.
    envoltura_->fabrica.instancia_rota = true;
    EXPECT_EQ(prueba::fatal_de([this] { (void)run(plataforma()); }),
              "error al arrancar Tirk: plugin single-instance: socket ocupado");
}

TEST_F(Run, SiLaPreparacionFallaElArranqueSeDetiene) {
    // Here the application is built without trouble and the setup hook fails afterwards, when it
    // creates the tray icon. The prefix of the message is what tells this case from the previous
    // one.
    motor->fallar(memoria::PuntoFallo::bandeja, "sin bandeja");
    EXPECT_EQ(prueba::fatal_de([this] { (void)run(plataforma()); }),
              "Failed to setup app: sin bandeja");
}

// The program as it is assembled today, on the headless back end: it starts, its page commands
// answer, and it ends with the loop.
TEST_F(Run, ElProgramaEnteroArrancaSobreElMotorDeMemoria) {
    auto p = plataforma();
    // Optional, so that a script that never reached the invocation is told apart from a command
    // that answered with an error.
    std::optional<memoria::Llamado> version;
    std::optional<memoria::Llamado> ajena;
    motor->al_ejecutar([&](memoria::Motor& m) {
        auto* principal = m.ventana("principal");
        ASSERT_NE(principal, nullptr);
        EXPECT_TRUE(principal->visible);
        EXPECT_EQ(principal->direccion, "armazon://localhost/index.html");
        // Gives the window the address of the hosted application. The invocations below are then
        // judged by the origin they come from.
        m.jugar_pagina("principal", "https://app.tirk.chat/t/acme");
        version = m.jugar_invocacion("principal", "tirk_version", armazon::Json::object());
        // The same command from the same window, but with another origin as the last argument: the
        // access list refuses it before the command runs.
        ajena = m.jugar_invocacion("principal", "tirk_version", armazon::Json::object(),
                                   "https://otra.example/");
        m.fabrica().ultimo_enlaces->jugar_enlaces({"tirk://t/acme/c/canal-1"});
        // Queued work is run before the exit is signalled, so the answers and the event are in
        // place when the loop ends.
        m.vaciar();
        m.jugar_senal_salida();
    });

    EXPECT_EQ(run(std::move(p)), 0);

    ASSERT_TRUE(version);
    EXPECT_TRUE(version->exito()) << version->error().value_or("");
    ASSERT_TRUE(ajena);
    EXPECT_EQ(ajena->error(), "Command tirk_version not allowed by ACL");
    const auto navegar = motor->ventana("principal")->eventos_llamados("tirk:navegar");
    ASSERT_EQ(navegar.size(), 1U);
    EXPECT_EQ(navegar[0].carga, (json::Valor{{"ruta", "/t/acme/c/canal-1"}}));
    EXPECT_TRUE(registrado("arranque: normal"));
}

// A task of the runtime that still holds the application when the loop ends: `run` waits for
// it, so the task's hold is gone before `run` lets go of its own and the application goes on
// the main thread, where the toolkit's windows live. Without that wait a worker held the last
// reference at process end and the toolkit aborted.
TEST_F(Run, NingunaTareaRetieneLaAplicacionCuandoRunVuelve) {
    // Shared, so that a worker left running (the fault) never touches a finished test.
    struct Estado {
        // Guards the three flags below, which are shared between the test's thread and the worker.
        std::mutex mutex;
        std::condition_variable cambio;
        // Set by the loop's script just before it returns; until then the task keeps its hold.
        bool bucle_terminado = false;
        // Lets a task that is still waiting go early. While `run` is waiting for the task it
        // cannot be set, so a passing test spends the whole 200 ms.
        bool run_volvio = false;
        // Set when the witness is destroyed, which means the closure and its captures are going.
        bool soltada = false;
    };
    // Goes when the task's copy of the application goes, with the task's closure.
    struct Testigo {
        std::shared_ptr<Estado> e;
        explicit Testigo(std::shared_ptr<Estado> estado) : e(std::move(estado)) {}
        // Copying is ruled out so that the destructor reports once. The closure carries the
        // witness through a shared pointer and can itself still be copied.
        Testigo(const Testigo&) = delete;
        Testigo& operator=(const Testigo&) = delete;
        // Takes the mutex, so it must not run on a thread that already holds it. In the task that
        // is respected, because the lock is a local of the body and is released before the closure
        // is destroyed.
        ~Testigo() {
            std::scoped_lock bloqueo(e->mutex);
            e->soltada = true;
            e->cambio.notify_all();
        }
    };
    auto e = std::make_shared<Estado>();
    // SetUp left a runtime whose tasks wait on a still clock. This test needs a real worker that
    // runs at the same time as the loop.
    fijar_ejecutor_del_proceso(Ejecutor::con_hilos(1, 1));
    auto p = plataforma();
    // Opening the log is used as the way in because it is a replaceable step that is handed the
    // application during setup, early enough to start a task that copies it.
    p.preparar.abrir_registro = [this, e](const armazon::App& app, const armazon::AjustesRegistro&)
        -> armazon::Res<std::unique_ptr<log::Registrador>> {
        auto testigo = std::make_shared<Testigo>(e);
        // `copia` is the hold under test: as long as this closure lives, so does a reference to
        // the application.
        ejecutor_del_proceso().lanzar([e, copia = app, testigo = std::move(testigo)] {
            std::unique_lock bloqueo(e->mutex);
            e->cambio.wait(bloqueo, [&] { return e->bucle_terminado; });
            // Bounded: with the wait at the end this worker is joined before `run` returns.
            e->cambio.wait_for(bloqueo, std::chrono::milliseconds(200),
                               [&] { return e->run_volvio; });
        });
        return std::make_unique<prueba::Reenvio>(registros);
    };
    motor->al_ejecutar([e](memoria::Motor& m) {
        // The exit is signalled without holding the mutex, and the flag is raised only afterwards,
        // so the task is still holding the application when the loop ends.
        m.jugar_senal_salida();
        std::scoped_lock bloqueo(e->mutex);
        e->bucle_terminado = true;
        e->cambio.notify_all();
    });

    EXPECT_EQ(run(std::move(p)), 0);
    std::unique_lock bloqueo(e->mutex);
    // The actual check, made the moment `run` is back. The lines that follow matter when it fails:
    // they release the worker and give it up to ten seconds to finish.
    EXPECT_TRUE(e->soltada);
    e->run_volvio = true;
    e->cambio.notify_all();
    e->cambio.wait_for(bloqueo, std::chrono::seconds(10), [&] { return e->soltada; });
    // Unlocked before the runtime is replaced, because a witness destroyed at that point needs
    // this mutex.
    bloqueo.unlock();
    sin_tareas(reloj_);
}

// The menu bar of the assembled program: built at start and hidden, its items acting on the
// main window, rebuilt when the page shows the administration item.
TEST_F(Run, ElMenuDelProgramaEnteroActuaYSeRehace) {
    auto p = plataforma();
    std::optional<memoria::Llamado> admin;
    // Entries in the first menu, before and after the administration item is asked for.
    std::vector<std::size_t> primeros;
    motor->al_ejecutar([&](memoria::Motor& m) {
        ASSERT_TRUE(m.menu_app());
        primeros.push_back(m.menu_app()->elementos().at(0).hijos().size());
        m.jugar_pagina("principal", "https://app.tirk.chat/");
        m.jugar_menu("app:acercar");
        // Asking for one extra item takes the first menu from five entries to six, which shows
        // that the application's menu was replaced and not merely recorded.
        admin = m.jugar_invocacion("principal", "tirk_menu_admin",
                                   armazon::Json{{"visible", true}, {"acerca", false}});
        // Whatever the command left queued for the main thread runs before the menu is counted
        // again.
        m.vaciar();
        primeros.push_back(m.menu_app()->elementos().at(0).hijos().size());
        m.jugar_senal_salida();
    });

    EXPECT_EQ(run(std::move(p)), 0);

    auto* principal = motor->ventana("principal");
    ASSERT_NE(principal, nullptr);
    // The bar exists, as its items act, but the window does not display it.
    EXPECT_TRUE(principal->menu_oculto);
    EXPECT_EQ(principal->zoom, 1.1);
    ASSERT_TRUE(admin);
    EXPECT_TRUE(admin->exito()) << admin->error().value_or("");
    EXPECT_EQ(primeros, (std::vector<std::size_t>{5, 6}));
}

}  // namespace
}  // namespace tirk

namespace tirk {
namespace {

// The drop commands of the assembled program answer from their bodies; the note delivery finds
// no row in the panel's empty model.
TEST_F(Run, LasOrdenesDeLoSoltadoTienenCuerpo) {
    auto p = plataforma();
    std::optional<memoria::Llamado> fin;
    std::optional<memoria::Llamado> nota;
    motor->al_ejecutar([&](memoria::Motor& m) {
        m.jugar_pagina("principal", "https://app.tirk.chat/");
        // This token has the wrong form, so the command stops at its check of the arguments.
        fin = m.jugar_invocacion("principal", "tirk_acceso_soltar_fin",
                                 armazon::Json{{"token", "ABC"}});
        // All three arguments are well formed here, with a token of 32 characters. The command
        // gets past the form check and fails at the lookup, which gives a different error.
        nota = m.jugar_invocacion("principal", "tirk_acceso_soltar_nota",
                                  armazon::Json{{"token", std::string(32, 'a')},
                                                {"org", "acme"},
                                                {"canal", "0f8fad5b-d9cb-469f-a165-70867728950e"}});
        m.vaciar();
        m.jugar_senal_salida();
    });

    EXPECT_EQ(run(std::move(p)), 0);

    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->error(), "forma_invalida");
    ASSERT_TRUE(nota);
    EXPECT_EQ(nota->error(), "no_esta");
}

}  // namespace
}  // namespace tirk

namespace tirk {
namespace {

// A state file an earlier run left, as the program writes it, and what a start says of a copy
// cut short: its reader's line (none where the reader keeps silent) and whether the file goes.
struct ArchivoTruncado {
    std::string_view nombre;  // in the application's data folder
    // A plain function pointer, filled by lambdas without captures. The content is thus produced
    // when the test runs and not while the table is being initialised.
    std::string (*entero)();
    std::string_view linea;  // the start of the line; empty: nothing is said of the file
    // Whether the start deletes the damaged file. When false, the test requires any file still
    // there to be unchanged, apart from the settings.
    bool se_borra;
};

const ArchivoTruncado kTruncados[] = {
    {kArchivoAjustes,
     [] {
         Ajustes a;
         a.zoom = 1.25;
         a.ventana = Par{1280, 800};
         return texto_ajustes(a);
     },
     "ajustes dañados, se usan los de por defecto: ", false},
    {kArchivoReanudar,
     [] {
         return texto_reanudar(Reanudar{"/t/acme", true, false, 1'700'000'060'000});
     },
     "reanudar: reanudar.json dañado, arranque normal", true},
    {kArchivoCola,
     [] {
         Cola c;
         c.hechas.emplace_back("zd000000000000000000000000000000", 1'700'000'000'000);
         return escribir_cola(c);
     },
     "acciones del aviso: acciones_aviso.json dañado; se descarta", true},
    // A marker cut short is a number from long ago: not honoured, nothing said.
    {kArchivoReinicioPorFallo, [] { return std::string("1700000000"); }, "", false},
    {soltar::kArchivoSoltados,
     [] {
         soltar::Lote lote;
         lote.destino = "acme:general";
         soltar::Elemento elemento;
         elemento.nombre = "a.txt";
         elemento.tamano = 3;
         lote.elementos.push_back(std::move(elemento));
         return soltar::escribir_documento_soltados({{std::string(32, 'a'), std::move(lote)}});
     },
     "", false},
    // A build without a crash-report destination leaves a pending report alone, whole or not.
    {kArchivoPendiente,
     [] {
         return escribir_pendiente(Pendiente{json::Valor{{"level", "fatal"}, {"message", "fallo"}},
                                             1, 1'699'999'000'000});
     },
     "", false},
};

class RunTruncado : public Run, public ::testing::WithParamInterface<ArchivoTruncado> {};

TEST_P(RunTruncado, ArrancaConLaLineaDeSuLector) {
    const ArchivoTruncado& caso = GetParam();
    const auto carpeta_datos = datos();
    const auto entero = caso.entero();
    // Half of the bytes, rounded down: the ten-digit restart marker "1700000000" becomes "17000",
    // while the structured files lose their ending.
    const std::string truncado = entero.substr(0, entero.size() / 2);
    std::filesystem::create_directories(carpeta_datos);
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before `run` reads it.
    std::ofstream(carpeta_datos / caso.nombre, std::ios::binary) << truncado;

    auto p = plataforma();
    motor->al_ejecutar([](memoria::Motor& m) {
        m.jugar_pagina("principal", "https://app.tirk.chat/");
        m.vaciar();
        m.jugar_senal_salida();
    });

    EXPECT_EQ(run(std::move(p)), 0);

    EXPECT_TRUE(registrado("arranque: normal"));
    ASSERT_NE(motor->ventana("principal"), nullptr);
    EXPECT_TRUE(motor->ventana("principal")->visible);
    const auto nombre = std::string(caso.nombre);
    std::vector<std::string> del_archivo;
    for (const auto& m : mensajes()) {
        // The settings reader's line does not name its file, so it is recognised by how it begins;
        // the other readers' lines are found by the file name.
        if (m.find(nombre) != std::string::npos || m.starts_with("ajustes"))
            del_archivo.push_back(m);
    }
    // Silence covers more than the file's name: the marker must not have been taken for a recent
    // restart either, which would show in the line searched for here.
    if (caso.linea.empty()) {
        EXPECT_EQ(del_archivo, std::vector<std::string>{});
        EXPECT_FALSE(
            registrado("ventana: la app viene de reiniciarse por un fallo; otro fallo no la "
                       "reinicia de nuevo"));
    } else {
        ASSERT_EQ(del_archivo.size(), 1U) << testing::PrintToString(mensajes());
        // Only the beginning is compared, since the settings line goes on with details after the
        // colon.
        EXPECT_TRUE(del_archivo[0].starts_with(caso.linea)) << del_archivo[0];
    }
    if (caso.se_borra) {
        // The settings file is left out of the comparison because the exit writes it again with
        // the window's size and place. A file that has gone is accepted here without complaint.
        EXPECT_FALSE(std::filesystem::exists(carpeta_datos / caso.nombre));
    } else if (std::filesystem::exists(carpeta_datos / caso.nombre) &&
               caso.nombre != kArchivoAjustes) {
        std::ifstream f(carpeta_datos / caso.nombre, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), truncado);
    }
}

INSTANTIATE_TEST_SUITE_P(Truncado, RunTruncado, ::testing::ValuesIn(kTruncados),
                         [](const ::testing::TestParamInfo<ArchivoTruncado>& caso) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "reanudar.json" becomes "reanudarjson". The results must
                             // also differ from one another.
                             std::string n;
                             for (const char c : caso.param.nombre) {
                                 // The cast matters: `isalnum` is undefined for negative values,
                                 // which a plain `char` may hold.
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) n += c;
                             }
                             return n;
                         });

}  // namespace
}  // namespace tirk

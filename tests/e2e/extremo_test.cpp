// The test variant of the program, started for real under its own X server and session bus,
// against the fixture service on its loopback origin.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "tests/e2e/banco.hpp"

namespace tirk::extremo {
namespace {

namespace fs = std::filesystem;

constexpr int kPuertoAjeno = 27802;
constexpr const char* kListaEnLog = "carga: la web avisó «lista» a los ";
// A sanitized build with WebKit under a loaded machine is slow to start; these bound a hang,
// they do not measure anything.
constexpr auto kArranque = 60s;

class Extremo : public ::testing::Test {
  protected:
    Servicio servicio{kAnfitrion, kPuerto};
    Carpeta carpeta;

    // Starts the fixture service and the program, and waits for the service page to report
    // itself, with the loading layer offered.
    std::unique_ptr<Programa> arrancar_hasta_la_web(std::vector<std::string> argumentos = {}) {
        servicio.arrancar();
        auto p = std::make_unique<Programa>(carpeta, std::move(argumentos));
        const auto cargada = servicio.esperar("cargada", kArranque);
        EXPECT_TRUE(cargada) << p->salida();
        return p;
    }

    [[nodiscard]] std::string ruta(const std::string& nombre) const {
        return (carpeta.raiz() / nombre).string();
    }
};

// Count of complete lines of the log that hold `texto`.
int lineas_con(const std::string& log, const std::string& texto) {
    int n = 0;
    for (std::size_t i = log.find(texto); i != std::string::npos; i = log.find(texto, i + 1)) ++n;
    return n;
}

bool cerca(std::array<int, 3> a, std::array<int, 3> b, int tolerancia = 8) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > tolerancia)
            return false;
    return true;
}

// The start page, the probe, the hand-over into the service page under the layer, the ready
// report on both sides, and the window as painted while the layer is still on top.
TEST_F(Extremo, ArranqueEnFrioHastaLaWebLista) {
    servicio.retener_lista(true);
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("cargada", 1ms));
    const auto cargada = *servicio.esperar("cargada", 1ms);
    // The page was entered through the start page's hand-over: the layer was laid over it and
    // the marker was taken out of the address before the page's scripts ran.
    EXPECT_EQ(cargada["datos"]["carga"], "object") << cargada.dump();
    EXPECT_EQ(cargada["datos"]["puente"], "object");
    const std::string direccion = cargada["datos"]["direccion"];
    EXPECT_TRUE(direccion.starts_with("http://127.0.0.1:27800/")) << direccion;
    EXPECT_EQ(direccion.find("tirk-carga"), std::string::npos) << direccion;
    EXPECT_GE(servicio.pedidas_raiz(), 2) << "the start page probes the origin before entering it";

    const auto version = servicio.esperar("version", 20s);
    ASSERT_TRUE(version) << programa->salida();
    EXPECT_TRUE(version->contains("datos"));

    // Held layer: the window shows the layer's background, also inside the clip's box, whose
    // corners are transparent in the clip.
    const auto g = geometria_ventana("Tirk");
    ASSERT_TRUE(g) << "no visible window named Tirk";
    // The clip's first frames: nothing tells when they are on screen, so the screen is read
    // after the clip has had time to start, and again while it is not there yet (a loaded
    // machine paints later).
    const std::array<int, 3> fondo{0x0B, 0x3D, 0x24};
    std::optional<Captura> con_capa;
    std::this_thread::sleep_for(1250ms);
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(250ms);
        con_capa = capturar(ruta("con-capa.png"));
        ASSERT_TRUE(con_capa);
        if (!con_capa->uniforme() && cerca(con_capa->pixel((*g)[0] + 4, (*g)[1] + 4), fondo)) {
            break;
        }
    }
    EXPECT_FALSE(con_capa->uniforme());
    const int cx = (*g)[0] + (*g)[2] / 2;
    const int cy = (*g)[1] + (*g)[3] / 2;
    EXPECT_TRUE(cerca(con_capa->pixel((*g)[0] + 4, (*g)[1] + 4), fondo));
    EXPECT_TRUE(cerca(con_capa->pixel(cx - 76, cy - 76), fondo))
        << "the clip's transparent corner is not the layer's background";
    EXPECT_EQ(lineas_con(programa->salida(), kListaEnLog), 0);

    servicio.ordenar({{"tipo", "lista"}});
    ASSERT_TRUE(programa->esperar_linea(kListaEnLog, 20s)) << programa->salida();
    // The layer leaves after its finale (longer on a loaded machine): the page's own background
    // shows.
    bool fuera = false;
    for (int i = 0; i < 40 && !fuera; ++i) {
        std::this_thread::sleep_for(250ms);
        const auto sin_capa = capturar(ruta("sin-capa.png"));
        ASSERT_TRUE(sin_capa);
        fuera = cerca(sin_capa->pixel((*g)[0] + 4, (*g)[1] + 4), {0xF4, 0xF1, 0xEA});
    }
    EXPECT_TRUE(fuera) << "the layer is still over the page 10 s after the ready report";
    EXPECT_EQ(lineas_con(programa->salida(), kListaEnLog), 1);
}

// Nothing answers at the origin: the start page stays, keeps trying, and enters the service
// page by itself once the service is up.
TEST_F(Extremo, SinConexionEntraSoloCuandoVuelveElServicio) {
    auto programa = std::make_unique<Programa>(carpeta);
    std::this_thread::sleep_for(12s);  // two retries of the start page
    ASSERT_FALSE(programa->esperar_fin(1ms)) << programa->salida();
    EXPECT_EQ(servicio.cuantos(), 0u);
    servicio.arrancar();
    const auto cargada = servicio.esperar("cargada", kArranque);
    ASSERT_TRUE(cargada) << programa->salida();
    EXPECT_TRUE(servicio.esperar("lista", 20s)) << programa->salida();
}

// A second launch with a conversation link hands it to the running instance and ends; the
// running page is asked to navigate there.
TEST_F(Extremo, SegundoArranqueEntregaElEnlace) {
    auto primero = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << primero->salida();
    const auto antes = servicio.cuantos();

    Programa segundo(carpeta, {"tirk://t/acme/c/general"}, "segundo");
    EXPECT_EQ(segundo.esperar_fin(kArranque), std::optional<int>(0)) << segundo.salida();
    const auto navegar = servicio.esperar("navegar", 20s, antes);
    ASSERT_TRUE(navegar) << primero->salida();
    EXPECT_EQ((*navegar)["datos"], (Json{{"ruta", "/t/acme/c/general"}}));
    // The running instance kept its page: no second load.
    EXPECT_FALSE(servicio.esperar("cargada", 1ms, antes));
    EXPECT_FALSE(primero->esperar_fin(1ms));
}

// The web process dies: the main window comes back and the page reports ready again.
TEST_F(Extremo, ProcesoWebMuertoLaVentanaVuelve) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto antes = servicio.cuantos();
    const auto web = procesos_web(programa->pid());
    ASSERT_FALSE(web.empty());
    // SIGKILL: WebKit swallows the first SIGSEGV.
    for (const pid_t p : web) kill(p, SIGKILL);

    const auto otra = servicio.esperar("cargada", kArranque, antes);
    ASSERT_TRUE(otra) << programa->salida();
    const auto log = programa->salida();
    EXPECT_NE(log.find("ventana: falló el proceso"), std::string::npos) << log;
    EXPECT_TRUE(servicio.esperar("lista", 20s, antes));
    EXPECT_FALSE(programa->esperar_fin(1ms));
}

// A page whose script thread never comes back: pinged after 45 s of silence, reported 15 s
// later, and sent back through the start page; nothing remedies before.
TEST_F(Extremo, WebColgadaVuelveAlArranque) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto antes = servicio.cuantos();
    servicio.ordenar({{"tipo", "colgar"}});
    ASSERT_TRUE(servicio.esperar("colgada", 10s, antes));
    const auto colgada = std::chrono::steady_clock::now();

    const std::string aviso = "ventana: la web no responde al puente";
    ASSERT_TRUE(programa->esperar_linea(aviso, 90s)) << programa->salida();
    const auto tras = std::chrono::steady_clock::now() - colgada;
    EXPECT_GE(tras, 59s);
    EXPECT_LE(tras, 67s);
    const auto log = programa->salida();
    EXPECT_EQ(lineas_con(log, "remedio:"), 1) << log;
    EXPECT_NE(log.find("remedio: vuelta a la página de arranque"), std::string::npos) << log;
    const auto otra = servicio.esperar("cargada", kArranque, antes);
    ASSERT_TRUE(otra) << log;
}

// A frame of another origin inside the service page reaches no command; the service page gets
// what the main window's capability grants it and nothing more.
TEST_F(Extremo, PermisosDeLaWebYDeUnMarcoAjeno) {
    Servicio ajeno{kAnfitrion, kPuertoAjeno};
    std::ifstream f(fs::path(TIRK_FIXTURA) / "marco.html");
    ajeno.pagina("/marco.html", std::string(std::istreambuf_iterator<char>(f), {}));
    ajeno.arrancar();
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();

    const auto antes = servicio.cuantos();
    servicio.ordenar({{"tipo", "marco"}, {"direccion", "http://127.0.0.1:27802/marco.html"}});
    const auto marco = servicio.esperar("marco", 20s, antes);
    ASSERT_TRUE(marco) << programa->salida();
    const auto& d = (*marco)["datos"];
    EXPECT_FALSE(d.contains("respuesta")) << d.dump();

    struct Caso {
        const char* comando;
        Json args;
        bool permitido;
    };
    const Caso casos[] = {
        {"tirk_version", Json::object(), true},
        {"tirk_carga_pintada", Json::object(), true},
        {"tirk_carga_cubrir", {{"imagen", "primero"}}, false},
        {"tirk_llamada_mensaje", {{"mensaje", {{"tipo", "contestar"}}}}, false},
        {"tirk_visor_cerrar", Json::object(), false},
        {"tirk_acceso_lista", Json::object(), false},
    };
    for (const auto& c : casos) {
        const auto desde = servicio.cuantos();
        servicio.ordenar({{"tipo", "invocar"}, {"comando", c.comando}, {"args", c.args}});
        const auto r =
            servicio.esperar(std::vector<std::string>{"permitido", "rechazado"}, 10s, desde);
        ASSERT_TRUE(r) << c.comando;
        EXPECT_EQ((*r)["datos"]["comando"], c.comando);
        EXPECT_EQ((*r)["tipo"], c.permitido ? "permitido" : "rechazado") << r->dump();
        if (!c.permitido) {
            EXPECT_EQ((*r)["datos"]["error"],
                      std::string("Command ") + c.comando + " not allowed by ACL");
        }
    }
}

// A call while the main window does not have the focus opens the small call window; its answer
// reaches the service page, brings the main window back and closes the call window.
TEST_F(Extremo, LlamadaConLaVentanaSinFoco) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto principal = ventanas_x("Tirk");
    ASSERT_EQ(principal.size(), 1u);
    // No window manager runs on the test's X server, so nothing would carry out a minimize;
    // another client taking the focus is the other case that opens the call window.
    pid_t reloj = 0;
    char* const argv_reloj[] = {const_cast<char*>("xclock"), const_cast<char*>("-geometry"),
                                const_cast<char*>("60x60+0+0"), nullptr};
    ASSERT_EQ(posix_spawnp(&reloj, "xclock", nullptr, nullptr, argv_reloj, environ), 0);
    const std::unique_ptr<pid_t, void (*)(pid_t*)> matar_reloj(&reloj, [](pid_t* p) {
        kill(*p, SIGKILL);
        waitpid(*p, nullptr, 0);
    });
    std::vector<VentanaX> otro;
    for (int i = 0; i < 100 && otro.empty(); ++i) {
        otro = ventanas_x("xclock");
        if (otro.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(otro.empty());
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", otro[0].id}));

    const std::string llamada = "0f8fad5b-d9cb-469f-a165-70867728950e";
    auto desde = servicio.cuantos();
    servicio.ordenar({{"tipo", "invocar"},
                      {"comando", "tirk_llamada_ventana"},
                      {"args", {{"accion", "abrir"}, {"llamada", llamada}, {"nombre", "Ana"}}}});
    const auto abierta = servicio.esperar("permitido", 10s, desde);
    ASSERT_TRUE(abierta) << programa->salida();
    EXPECT_EQ((*abierta)["datos"]["respuesta"], (Json{{"abierta", true}}));

    // The call page focuses its answer button; Return presses it.
    std::optional<VentanaX> ventanita;
    for (int i = 0; i < 100 && !ventanita; ++i) {
        for (const auto& v : ventanas_x("Tirk"))
            if (v.id != principal[0].id) ventanita = v;
        if (!ventanita) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ventanita) << programa->salida();
    EXPECT_EQ(ventanita->ancho, 340);
    EXPECT_EQ(ventanita->alto, 132);
    // The button has the focus only once the call page's script has run, which a loaded machine
    // delays: Return is pressed again until the answer reaches the service page (once it has
    // gone through, the window may be gone and the presses fail).
    desde = servicio.cuantos();
    std::optional<Json> contestada;
    for (int i = 0; i < 15 && !contestada; ++i) {
        xdotool({"windowfocus", "--sync", ventanita->id});
        xdotool({"key", "--window", ventanita->id, "Return"});
        contestada = servicio.esperar("llamada", 2s, desde);
    }
    ASSERT_TRUE(contestada) << programa->salida();
    EXPECT_EQ((*contestada)["datos"], (Json{{"llamada", llamada}, {"tipo", "contestar"}}));
    bool cerrada = false;
    for (int i = 0; i < 50 && !cerrada; ++i) {
        const auto v = ventanas_x("Tirk");
        cerrada = v.size() == 1 && v[0].id == principal[0].id;
        if (!cerrada) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(cerrada) << "the call window is still open, or the main window is not shown";
}

// An exit request saves the window's size into the settings and its place into the window
// state file; the next start takes both back.
TEST_F(Extremo, SalidaGuardaTamanoYSitio) {
    {
        auto programa = arrancar_hasta_la_web();
        ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
        const auto g = geometria_ventana("Tirk");
        ASSERT_TRUE(g);
        // Moved and resized the way a window manager would.
        ASSERT_EQ(
            std::system("xdotool search --onlyvisible --name '^Tirk$' windowsize --sync 1010 707 "
                        "windowmove --sync 123 77 >/dev/null"),
            0);
        std::this_thread::sleep_for(500ms);
        programa->senal(SIGTERM);
        EXPECT_EQ(programa->esperar_fin(30s), std::optional<int>(0)) << programa->salida();
    }
    fs::path ajustes, estado;
    for (const auto& e : fs::recursive_directory_iterator(carpeta.raiz())) {
        if (e.path().filename() == "ajustes.json") ajustes = e.path();
        if (e.path().filename() == ".window-state.json") estado = e.path();
    }
    ASSERT_FALSE(ajustes.empty());
    ASSERT_FALSE(estado.empty());
    std::ifstream fa(ajustes);
    const auto a = Json::parse(fa, nullptr, false);
    ASSERT_TRUE(a.contains("ventana")) << a.dump();
    EXPECT_EQ(a["ventana"], (Json{1010, 707})) << a.dump();

    servicio.parar();
    Servicio otro{kAnfitrion, kPuerto};
    otro.arrancar();
    Programa segundo(carpeta, {}, "segundo");
    ASSERT_TRUE(otro.esperar("cargada", kArranque)) << segundo.salida();
    const auto g = geometria_ventana("Tirk");
    ASSERT_TRUE(g);
    EXPECT_EQ((*g)[2], 1010);
    EXPECT_EQ((*g)[3], 707);
    EXPECT_EQ((*g)[0], 123);
    EXPECT_EQ((*g)[1], 77);
}

// The menu's cases: a window manager gives the main window the keyboard focus, as on a desktop,
// and the keys are the X server's own (XTest), as a user's would be.
class ExtremoMenu : public Extremo {
  protected:
    Gestor gestor;

    // The first report of one of `tipos` after `desde` whose data satisfies `cumple`.
    template <class F>
    std::optional<Json> esperar_que(const std::vector<std::string>& tipos, F cumple,
                                    std::chrono::milliseconds plazo, std::size_t desde) {
        const auto hasta = std::chrono::steady_clock::now() + plazo;
        for (;;) {
            const auto todos = servicio.informes();
            for (std::size_t i = desde; i < todos.size(); ++i) {
                const auto t = todos[i].value("tipo", "");
                if (std::find(tipos.begin(), tipos.end(), t) != tipos.end() &&
                    cumple(todos[i]["datos"]))
                    return todos[i];
            }
            if (std::chrono::steady_clock::now() >= hasta) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The main window, activated by the window manager.
    VentanaX activar_principal() {
        std::vector<VentanaX> v;
        for (int i = 0; i < 100 && v.empty(); ++i) {
            v = ventanas_x("Tirk");
            if (v.empty()) std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(v.size(), 1u);
        if (v.empty()) return {};
        EXPECT_TRUE(xdotool({"windowactivate", "--sync", v[0].id}));
        return v[0];
    }

    // The settings file's content, once it exists and reads as JSON.
    std::optional<Json> ajustes() const {
        for (const auto& e : fs::recursive_directory_iterator(carpeta.raiz())) {
            if (e.path().filename() != "ajustes.json") continue;
            std::ifstream f(e.path());
            auto j = Json::parse(f, nullptr, false);
            if (!j.is_discarded()) return j;
        }
        return std::nullopt;
    }
};

// With the bar hidden, as at start, the menu's shortcuts work: Ctrl+= zooms the page in one step
// and stores the zoom; Ctrl+K reaches the page as the menu's "buscar".
TEST_F(ExtremoMenu, AtajosConLaBarraOculta) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto principal = activar_principal();
    auto desde = servicio.cuantos();
    servicio.ordenar({{"tipo", "medir"}});
    const auto antes = servicio.esperar("medida", 10s, desde);
    ASSERT_TRUE(antes) << programa->salida();
    const double ancho = (*antes)["datos"]["ancho"];
    EXPECT_EQ((*antes)["datos"]["alto"], principal.alto) << "the menu bar takes room";

    ASSERT_TRUE(xdotool({"key", "ctrl+equal"}));
    std::optional<Json> guardados;
    for (int i = 0; i < 200; ++i) {
        guardados = ajustes();
        if (guardados && guardados->value("zoom", 0.0) == 1.1) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(guardados) << programa->salida();
    EXPECT_EQ(guardados->value("zoom", 0.0), 1.1) << guardados->dump();
    // The page is laid out 1.1 times larger: its viewport is that much narrower in CSS pixels
    // (measured again until the web process has the new zoom).
    std::optional<Json> despues;
    for (int i = 0; i < 20 && !despues; ++i) {
        const auto pedida = servicio.cuantos();
        servicio.ordenar({{"tipo", "medir"}});
        despues = esperar_que(
            {"medida"},
            [&](const Json& d) { return std::abs(d["ancho"].get<double>() * 1.1 - ancho) <= 2; },
            1s, pedida);
    }
    EXPECT_TRUE(despues) << "the viewport was " << ancho << " CSS px wide before";

    desde = servicio.cuantos();
    ASSERT_TRUE(xdotool({"key", "ctrl+k"}));
    const auto menu = servicio.esperar("menu", 10s, desde);
    ASSERT_TRUE(menu) << programa->salida();
    EXPECT_EQ((*menu)["datos"], (Json{{"accion", "buscar"}}));
}

// The editing keys stay with the page: in its text field the page sees their key events, and
// they act on the field (the menu's editing items only show them). A menu shortcut, Ctrl+K, is
// taken before the page sees it.
TEST_F(ExtremoMenu, LasTeclasDeEdicionQuedanEnLaPagina) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto principal = activar_principal();
    // The click goes through once the page can take the focus, which a loaded machine delays.
    std::optional<Json> foco;
    for (int i = 0; i < 10 && !foco; ++i) {
        const auto desde = servicio.cuantos();
        xdotool({"mousemove", "--window", principal.id, "60", "135", "click", "1"});
        foco = servicio.esperar("foco", 3s, desde);
    }
    ASSERT_TRUE(foco) << "the text field never got the focus";
    auto desde = servicio.cuantos();
    ASSERT_TRUE(xdotool({"type", "hola"}));
    ASSERT_TRUE(esperar_que(
        {"entrada"}, [](const Json& d) { return d["valor"] == "hola"; }, 10s, desde));

    struct Paso {
        std::vector<std::string> teclas;
        std::string tecla;  // the page's name of the key that Ctrl goes with
        Json campo;         // what the field reports afterwards
    };
    const Paso pasos[] = {
        {{"ctrl+a"}, "a", {{"valor", "hola"}, {"inicio", 0}, {"fin", 4}}},
        {{"ctrl+c"}, "c", {{"valor", "hola"}, {"inicio", 0}, {"fin", 4}}},
        {{"End", "ctrl+v"}, "v", {{"valor", "holahola"}, {"inicio", 8}, {"fin", 8}}},
        // WebKitGTK has no keys of its own for these two.
        {{"ctrl+z"}, "z", {{"tipo", "historyUndo"}, {"valor", "hola"}}},
        {{"ctrl+shift+z"}, "Z", {{"tipo", "historyRedo"}, {"valor", "holahola"}}},
    };
    for (const auto& p : pasos) {
        SCOPED_TRACE(p.tecla);
        desde = servicio.cuantos();
        std::vector<std::string> argumentos{"key"};
        argumentos.insert(argumentos.end(), p.teclas.begin(), p.teclas.end());
        ASSERT_TRUE(xdotool(argumentos));
        EXPECT_TRUE(esperar_que(
            {"tecla"}, [&](const Json& d) { return d["tecla"] == p.tecla; }, 10s, desde))
            << "the page did not see the key";
        const auto tras = esperar_que(
            {"entrada", "tecla_soltada"},
            [&](const Json& d) {
                for (const auto& [clave, valor] : p.campo.items())
                    if (d.value(clave, Json()) != valor) return false;
                return true;
            },
            10s, desde);
        if (!tras) {
            std::string vistos;
            const auto todos = servicio.informes();
            for (auto i = desde; i < todos.size(); ++i) vistos += todos[i].dump() + "\n";
            ADD_FAILURE() << "the key did not act on the field; the page reported:\n" << vistos;
        }
    }

    // A page that handles Ctrl+Z itself keeps it: the field is as it was when Ctrl+A, pressed
    // after it, has selected the text.
    desde = servicio.cuantos();
    servicio.ordenar({{"tipo", "deshacer_propio"}});
    ASSERT_TRUE(esperar_que(
        {"orden"}, [](const Json& d) { return d == "deshacer_propio"; }, 10s, desde));
    ASSERT_TRUE(xdotool({"key", "ctrl+z", "ctrl+a"}));
    EXPECT_TRUE(esperar_que(
        {"tecla_soltada"},
        [](const Json& d) {
            return d ==
                   Json{{"tecla", "Control"}, {"valor", "holahola"}, {"inicio", 0}, {"fin", 8}};
        },
        10s, desde));
    EXPECT_FALSE(esperar_que(
        {"entrada"}, [](const Json& d) { return d["tipo"] == "historyUndo"; }, 0ms, desde));

    desde = servicio.cuantos();
    ASSERT_TRUE(xdotool({"key", "ctrl+k", "ctrl+a"}));
    const auto menu = servicio.esperar("menu", 10s, desde);
    ASSERT_TRUE(menu) << programa->salida();
    EXPECT_EQ((*menu)["datos"], (Json{{"accion", "buscar"}}));
    // Ctrl+A went after Ctrl+K: once the page has seen it, it would have seen Ctrl+K.
    ASSERT_TRUE(esperar_que(
        {"tecla"}, [](const Json& d) { return d["tecla"] == "a"; }, 10s, desde));
    EXPECT_FALSE(esperar_que(
        {"tecla"}, [](const Json& d) { return d["tecla"] == "k"; }, 0ms, desde));
    EXPECT_FALSE(servicio.esperar("menu", 0ms, servicio.cuantos()));
}

// The top-left corner of the box around what differs between two screenshots of the display,
// within `w` x `h` pixels from (`x0`, `y0`).
std::optional<std::array<int, 2>> esquina_del_cambio(const Captura& antes, const Captura& despues,
                                                     int x0, int y0, int w, int h) {
    std::optional<std::array<int, 2>> esquina;
    for (int y = y0; y < std::min(y0 + h, antes.alto); ++y)
        for (int x = x0; x < std::min(x0 + w, antes.ancho); ++x)
            if (antes.pixel(x, y) != despues.pixel(x, y)) {
                if (!esquina) esquina = std::array<int, 2>{x, y};
                (*esquina)[0] = std::min((*esquina)[0], x);
            }
    return esquina;
}

// The page's "menu" window action pops the menu up over the main window; its items work as the
// bar's do: a page item reaches the page, and About opens a dialog with something painted in it.
TEST_F(ExtremoMenu, MenuEmergenteDeLaPagina) {
    auto programa = arrancar_hasta_la_web();
    ASSERT_TRUE(servicio.esperar("lista", 30s)) << programa->salida();
    const auto principal = activar_principal();
    const auto emerger = [&] {
        const auto desde = servicio.cuantos();
        servicio.ordenar(
            {{"tipo", "invocar"}, {"comando", "tirk_ventana"}, {"args", {{"accion", "menu"}}}});
        const auto r =
            servicio.esperar(std::vector<std::string>{"permitido", "rechazado"}, 10s, desde);
        ASSERT_TRUE(r) << programa->salida();
        EXPECT_EQ((*r)["tipo"], "permitido") << r->dump();
        EXPECT_EQ((*r)["datos"]["respuesta"], (Json{{"maximizada", false}})) << r->dump();
    };

    // At (12, 40) of the window, as the page gave no place: where the screen changed, in the
    // window's top-left part (WebKit's overlay scrollbar comes and goes on the right).
    const auto cambio = [&](const Captura& a, const Captura& b) {
        return esquina_del_cambio(a, b, principal.x, principal.y, 400, 300);
    };
    // Taken once the screen is still (the loading layer may still be leaving).
    std::optional<Captura> sin_menu;
    for (int i = 0; i < 40; ++i) {
        auto otra = capturar(ruta("sin-menu.png"));
        ASSERT_TRUE(otra);
        if (sin_menu && !cambio(*sin_menu, *otra)) break;
        sin_menu = std::move(otra);
        std::this_thread::sleep_for(250ms);
    }
    emerger();
    std::optional<std::array<int, 2>> esquina;
    for (int i = 0; i < 40 && !esquina; ++i) {
        const auto con_menu = capturar(ruta("con-menu.png"));
        ASSERT_TRUE(con_menu);
        esquina = cambio(*sin_menu, *con_menu);
        if (!esquina) std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(esquina) << "no menu on the screen";
    EXPECT_EQ(*esquina, (std::array<int, 2>{principal.x + 12, principal.y + 40}));

    // One item per submenu: the first is the file menu, whose first item is the new message.
    auto desde = servicio.cuantos();
    ASSERT_TRUE(xdotool({"key", "Down", "Right", "Return"}));
    const auto menu = servicio.esperar("menu", 10s, desde);
    ASSERT_TRUE(menu) << programa->salida();
    EXPECT_EQ((*menu)["datos"], (Json{{"accion", "nuevo-mensaje"}}));

    // The last is help: shortcuts, a separator, About.
    emerger();
    ASSERT_TRUE(xdotool({"key", "Up", "Right", "Down", "Return"}));
    std::optional<VentanaX> acerca;
    for (int i = 0; i < 100 && !acerca; ++i) {
        for (const auto& v : ventanas_x(".*Tirk.*"))
            if (v.id != principal.id) acerca = v;
        if (!acerca) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(acerca) << "no About window; " << programa->salida();
    // Painted: the dialog's part of the screen is not all one colour (once drawn).
    bool pintado = false;
    for (int i = 0; i < 40 && !pintado; ++i) {
        const auto c = capturar(ruta("acerca.png"));
        ASSERT_TRUE(c);
        const auto primero = c->pixel(acerca->x, acerca->y);
        for (int y = acerca->y; y < acerca->y + acerca->alto && !pintado; ++y)
            for (int x = acerca->x; x < acerca->x + acerca->ancho && !pintado; ++x)
                pintado = !cerca(c->pixel(x, y), primero, 0);
        if (!pintado) std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(pintado) << "the About dialog is blank";
}

}  // namespace
}  // namespace tirk::extremo

// The main window: its initialization script, first size and screen fit, its build on the
// headless back end, and the handler of its window events.

#include "ventanas/principal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comandos/eventos.hpp"
#include "comun/codificacion.hpp"
#include "comun/json.hpp"
#include "comun/url.hpp"
#include "contexto/activos.hpp"
#include "nucleo/recuperar_estado.hpp"
#include "tests/apoyo/fatal.hpp"
#include "tests/ventanas/banco.hpp"
#include "ventanas/recuperar.hpp"

namespace tirk {
namespace {

using namespace std::chrono_literals;
using prueba::Json;

// The text has no final slash, yet the expected strings in the tests below do: the parsed address
// is written with the path "/".
boost::urls::url origen() {
    auto u = analizar_url("https://app.tirk.chat");
    EXPECT_TRUE(u);
    return *u;
}

// Expected text for a hidden start with a route that holds a quote, a backslash and a line feed,
// each escaped so that the value stays one valid JavaScript string. The load flag comes last,
// which lets the visible-start test turn this text into its own by replacing the ending.
const std::string kGlobalesOcultas =
    "window.__TIRK_ORIGEN_WEB__ = \"https://app.tirk.chat/\"; window.__TIRK_MARCA__ = \"Tirk\"; "
    "window.__TIRK_RUTA_INICIAL__ = \"/t/a\\\"b\\\\c\\n\"; window.__TIRK_BARRA_INTEGRADA__ = "
    "true;\nwindow.__TIRK_VARIANTE__ = \"prod\"; window.__TIRK_CARGA_ACTIVA__ = false;\n";

TEST(ScriptInicio, ArranqueOcultoSoloLlevaLasGlobales) {
    // Compared as a whole, so a hidden start may add nothing after the globals. Without a route
    // the value is a bare null, not a quoted string.
    EXPECT_EQ(script_inicio_principal(origen(), "/t/a\"b\\c\n", false), kGlobalesOcultas);
    EXPECT_EQ(
        script_inicio_principal(origen(), std::nullopt, false),
        "window.__TIRK_ORIGEN_WEB__ = \"https://app.tirk.chat/\"; window.__TIRK_MARCA__ = "
        "\"Tirk\"; window.__TIRK_RUTA_INICIAL__ = null; window.__TIRK_BARRA_INTEGRADA__ = "
        "true;\nwindow.__TIRK_VARIANTE__ = \"prod\"; window.__TIRK_CARGA_ACTIVA__ = false;\n");
    // A development build gets its own colours and clip.
    EXPECT_NE(script_inicio_principal(origen(), std::nullopt, false, "dev")
                  .find("window.__TIRK_VARIANTE__ = \"dev\";"),
              std::string::npos);
}

TEST(ScriptInicio, ArranqueVisibleLlevaLaCapaConSusMediosEnLinea) {
    const auto script = script_inicio_principal(origen(), "/t/a\"b\\c\n", true);
    auto globales = kGlobalesOcultas;
    // Seven is the length of "false;" plus the line feed. The visible start differs from the
    // hidden one in this flag and in what follows it.
    globales.replace(globales.find("false;\n"), 7, "true;\n");
    ASSERT_EQ(script.substr(0, globales.size()), globales);

    const std::string cabeza = "window.__TIRK_CARGA_FUENTES__ = ";
    auto resto = script.substr(globales.size());
    ASSERT_EQ(resto.substr(0, cabeza.size()), cabeza);
    // The data addresses contain ";base64," but no semicolon followed by a line feed, so the first
    // such pair ends the JSON object.
    const auto fin = resto.find(";\n");
    ASSERT_NE(fin, std::string::npos);
    // Read with the key order kept, because the loop below compares the keys by position as well
    // as by name.
    auto fuentes = json::leer_ordenado(resto.substr(cabeza.size(), fin - cabeza.size()));
    ASSERT_TRUE(fuentes) << fuentes.error();
    struct Medio {
        std::string clave;
        std::string tipo;
        std::string bytes;
    };
    // In the order the script writes them. The bytes come from the same embedded resources that
    // the script encodes.
    const std::vector<Medio> medios = {
        {"final", "image/webp", contexto::medio_carga::giro_final_webp()},
        {"primero", "image/png", contexto::medio_carga::giro_primero_png()},
        {"video", "video/webm", contexto::medio_carga::giro_webm()},
    };
    // Must stop the test on a mismatch: the loop indexes medios by a counter that runs with the
    // parsed items, and an extra item would read past its end.
    ASSERT_EQ(fuentes->size(), medios.size());
    std::size_t i = 0;
    for (const auto& [clave, valor] : fuentes->items()) {
        const auto& medio = medios[i++];
        EXPECT_EQ(clave, medio.clave);
        const auto texto = valor.get<std::string>();
        const auto prefijo = "data:" + medio.tipo + ";base64,";
        ASSERT_EQ(texto.substr(0, prefijo.size()), prefijo) << clave;
        // Decoding and comparing the bytes proves that the whole medium survived; the prefix alone
        // would also match an empty or cut one.
        auto bytes = decodificar_base64(texto.substr(prefijo.size()));
        ASSERT_TRUE(bytes) << clave;
        EXPECT_FALSE(bytes->empty()) << clave;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), medio.bytes) << clave;
    }
    // The three scripts, one line feed between them and nothing after the last.
    EXPECT_FALSE(contexto::plana::estado_js().empty());
    // Skips the semicolon and line feed that fin points at, so the comparison starts at the first
    // script.
    EXPECT_EQ(resto.substr(fin + 2), std::string(contexto::plana::estado_js()) + "\n" +
                                         std::string(contexto::plana::capa_js()) + "\n" +
                                         std::string(contexto::plana::encima_js()));
}

TEST(TamanoInicial, GuardadoOPrimeraVez) {
    struct Caso {
        std::optional<Par> guardado;
        std::optional<armazon::TamanoLogico> limite;
        armazon::TamanoLogico esperado;
    };
    // Without a usable saved size the result is 0.85 of the limit, held between 720 and 1600 in
    // width and between 480 and 1000 in height. For 800 x 600 that is 680, raised to 720, and 510;
    // for 1920 x 1040 it is 1632, lowered to 1600, and 884. With no limit at all it is 1088 x 680.
    // A saved size may equal the limit, and is kept as it is when no limit is known.
    const std::vector<Caso> casos = {
        {std::nullopt, std::nullopt, {1088, 680}},
        {std::nullopt, armazon::TamanoLogico{800, 600}, {720, 510}},
        {std::nullopt, armazon::TamanoLogico{2560, 1400}, {1600, 1000}},
        {std::nullopt, armazon::TamanoLogico{500, 400}, {720, 480}},
        // 0.85 x 1410 = 1198.5 rounds away from zero.
        {std::nullopt, armazon::TamanoLogico{1410, 1100}, {1199, 935}},
        {Par{1000, 700}, armazon::TamanoLogico{1920, 1040}, {1000, 700}},
        {Par{1920, 1040}, armazon::TamanoLogico{1920, 1040}, {1920, 1040}},
        // The width must exceed 720 and the height 480.
        {Par{720, 600}, armazon::TamanoLogico{1920, 1040}, {1600, 884}},
        {Par{900, 480}, armazon::TamanoLogico{1920, 1040}, {1600, 884}},
        // Wider than the screen it opens on now.
        {Par{2000, 900}, armazon::TamanoLogico{1920, 1040}, {1600, 884}},
        {Par{1100, 700}, std::nullopt, {1100, 700}},
    };
    for (const auto& c : casos) {
        // The -1 marks a missing saved size or limit in the failure text.
        EXPECT_EQ(tamano_inicial(c.guardado, c.limite), c.esperado)
            << (c.guardado ? c.guardado->first : -1) << " " << (c.limite ? c.limite->ancho : -1);
    }
}

// Two steps are pinned here: choosing the monitor, by largest overlap or, when the window touches
// none, the main one; then fitting the window to that monitor's area. A window that fits is moved
// just enough to lie inside, and one that is too big is cut and centred.
TEST(EncajeEnPantalla, VectoresDeLaPantalla) {
    const Area izquierda{0, 0, 1920, 1040};
    // Starts where izquierda ends, so a window across x = 1920 overlaps both; it is also smaller,
    // which lets a window fit one and not the other.
    const Area derecha{1920, 0, 1280, 984};
    struct Caso {
        std::string que;
        Area ventana;
        std::vector<Area> areas;
        // When it is absent, the first area of the list takes its place for a window that lies
        // outside them all.
        std::optional<Area> principal;
        double escala;
        // Empty means that the window stays as it is, either because it already fits or because
        // there is no area to fit it to.
        std::optional<Area> esperado;
    };
    // A side longer than the area is cut to leave 24 logical pixels at each end; a side that fits
    // is kept. At scale 2 the margin is 48, so on the second monitor 1400 becomes 1280 - 96 =
    // 1184, while 900 fits in 984 and stays. Centring then gives x = 1920 + 48 = 1968 and y = (984
    // - 900) / 2 = 42. With half the window past the right edge, 1000 wide in 1920, x becomes 920.
    // In the 600 x 400 area the margin is given up, because the minimum size there is the area
    // itself.
    const std::vector<Caso> casos = {
        {"dentro", {100, 100, 1200, 800}, {izquierda, derecha}, izquierda, 1, std::nullopt},
        {"fuera de todo: centrada en la principal",
         {5000, 5000, 1200, 800},
         {izquierda, derecha},
         izquierda,
         1,
         Area{360, 120, 1200, 800}},
        {"fuera y más grande que la principal",
         {-5000, 0, 2000, 1200},
         {izquierda},
         izquierda,
         1,
         Area{24, 24, 1872, 992}},
        {"cabe pero la franja de arriba queda fuera",
         {100, -30, 1200, 800},
         {izquierda},
         izquierda,
         1,
         Area{100, 0, 1200, 800}},
        {"mitad fuera por la derecha",
         {1500, 100, 1000, 700},
         {izquierda},
         izquierda,
         1,
         Area{920, 100, 1000, 700}},
        {"más grande que su monitor, con escala 2",
         {1900, 10, 1400, 900},
         {izquierda, derecha},
         izquierda,
         2,
         Area{1968, 42, 1184, 900}},
        {"más solapada con el segundo monitor",
         {1600, 0, 1200, 500},
         {izquierda, derecha},
         izquierda,
         1,
         Area{1920, 0, 1200, 500}},
        {"más ancha que el segundo monitor",
         {1800, 0, 1300, 500},
         {izquierda, derecha},
         izquierda,
         1,
         Area{1944, 242, 1232, 500}},
        {"solape igual: gana el último",
         {1820, 0, 200, 100},
         {izquierda, derecha},
         izquierda,
         1,
         Area{1920, 0, 200, 100}},
        {"sin lista: se centra en la principal",
         {5000, 0, 800, 600},
         {},
         izquierda,
         1,
         Area{560, 220, 800, 600}},
        {"sin lista ni principal: se queda",
         {5000, 0, 800, 600},
         {},
         std::nullopt,
         1,
         std::nullopt},
        {"sin principal: el primero de la lista",
         {9000, 0, 800, 600},
         {derecha, izquierda},
         std::nullopt,
         1,
         Area{2160, 192, 800, 600}},
        {"área minúscula: el mínimo es el área",
         {0, 0, 1000, 800},
         {Area{0, 0, 600, 400}},
         std::nullopt,
         1,
         Area{0, 0, 600, 400}},
        {"monitor de área nula no cuenta",
         {100, 100, 800, 600},
         {Area{0, 0, 0, 1000}, izquierda},
         izquierda,
         1,
         std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ajustar_a_pantalla(c.ventana, c.areas, c.principal, c.escala), c.esperado)
            << c.que;
    }
}

// w and h give the work area; the full monitor is 40 taller, so a test that mixed up the two sizes
// would get different numbers.
armazon::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                         double escala) {
    armazon::Monitor m;
    m.posicion = {x, y};
    m.tamano = {w, h + 40};
    m.posicion_trabajo = {x, y};
    m.tamano_trabajo = {w, h};
    m.escala = escala;
    return m;
}

class Principal : public prueba::Banco {
  protected:
    // Before `construir`: the navigation filter records what it is asked.
    void servicios() {
        // Stores the origin it was handed together with the destination, then refuses. The refusal
        // comes back from jugar_navegacion, which shows that this very hook was asked.
        ganchos->navegacion = [this](const armazon::App&, const boost::urls::url& o,
                                     const std::string& d, const armazon::Gesto&) {
            navegadas.push_back(std::string(o.buffer()) + " " + d);
            return false;
        };
    }
    // A clock that moves only when the test moves it: the glass applied again 300 ms after a
    // show sleeps on it on a thread of its own, which would otherwise move the load clock the
    // test reads.
    void reloj_quieto() {
        reloj = std::make_shared<RelojManual>();
        // The executor shares the manual clock, so sleeps on it end when the test advances that
        // clock. Both are then set for the whole process, and the test does this before construir
        // so that the program is built on them.
        ejecutor = Ejecutor::manual(reloj);
        fijar_reloj(reloj);
        fijar_ejecutor_del_proceso(ejecutor);
    }
    // Lets the sleeping glass thread go on and waits for its glass, so that it ends with the
    // test.
    void soltar_vidrio_tardio() {
        // Waiting for the sleeper comes first: if the clock moved before the thread slept, its 300
        // ms would count from the later time and nothing would wake it.
        reloj->esperar_durmientes(1);
        reloj->avanzar(300ms);
        // Measured on the real clock, since the manual one stands still from here on. It bounds
        // the wait to ten seconds if the glass never arrives.
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (veces("vidrio (mostrar+300ms): ninguno") == 0 &&
               std::chrono::steady_clock::now() < limite) {
            // Runs the work queued for the main loop, without which the awaited record might never
            // be written.
            motor->vaciar();
        }
    }
    // Counts exact matches among the info records, so the text must be the complete message.
    [[nodiscard]] int veces(const std::string& registro) const {
        return static_cast<int>(
            std::ranges::count(mensajes(log::Nivel::info, log::kObjetivoRaiz), registro));
    }
    // How many times the glass was applied for a window just shown.
    [[nodiscard]] int al_mostrar() const { return veces("vidrio (mostrar): ninguno"); }
    std::vector<std::string> navegadas;
};

TEST_F(Principal, ArranqueVisibleYEnfocado) {
    motor->fijar_monitores({monitor(0, 0, 2560, 1400, 1)});
    reloj_quieto();
    servicios();
    construir();
    app->gestionar<recuperar::Estado>(false);
    // Moves the clock away from its start, so that a load clock which was not restarted would show
    // a different time in the check below.
    reloj->avanzar(10s);
    // The monitor's work area is 2560 x 1400 with no saved size, so the window should end at the
    // upper limit of 1600 x 1000.
    ASSERT_TRUE(crear_ventana_principal(*app, origen(), "/t/x", true, true));

    auto* v = motor->ventana("principal");
    ASSERT_NE(v, nullptr);
    const auto& d = v->descripcion;
    EXPECT_EQ(d.titulo, "Tirk");
    EXPECT_FALSE(d.visible);  // shown only after its size and place are settled
    EXPECT_TRUE(d.enfocada);
    EXPECT_FALSE(d.decoraciones);
    EXPECT_TRUE(d.sombra);
    EXPECT_FALSE(d.arrastrar_soltar_nativo);
    EXPECT_EQ(d.tamano_minimo, (armazon::TamanoLogico{720, 480}));
    // This is the colour asked for at build time; the live window has moved on to kFondoVidrio
    // once the glass is applied.
    EXPECT_EQ(d.color_fondo, kFondoInicial);
    EXPECT_EQ(d.script_inicio, script_inicio_principal(origen(), "/t/x", true));
    EXPECT_EQ(v->direccion, "armazon://localhost/index.html");

    // Physical pixels equal logical ones here because the monitor has scale 1.
    EXPECT_EQ(v->tamano_interior, (armazon::TamanoFisico{1600, 1000}));
    EXPECT_TRUE(v->visible);
    EXPECT_TRUE(v->enfocada);
    EXPECT_FALSE(v->decorada);
    EXPECT_EQ(v->tema, armazon::Tema::Oscuro);
    EXPECT_TRUE(v->efectos_quitados);
    EXPECT_EQ(v->color_fondo, kFondoVidrio);
    EXPECT_EQ(v->color_fondo_webview, kFondoVidrio);
    EXPECT_TRUE(v->escucha_fallos);
    EXPECT_EQ(al_mostrar(), 1);
    EXPECT_EQ(*app->estado<EstadoAjustes>().vidrio_aplicado.bloquear_aun_envenenado(), "ninguno");
    // The load clock started over just before the build.
    EXPECT_EQ(*app->estado<EstadoCarga>().inicio.bloquear_aun_envenenado(), reloj->monotono());
    auto arranque = *app->estado<recuperar::Estado>().direccion_arranque.bloquear_aun_envenenado();
    ASSERT_TRUE(arranque);
    EXPECT_EQ(arranque->buffer(), "armazon://localhost/index.html");
    // The navigation filter carries the service's origin.
    EXPECT_FALSE(motor->jugar_navegacion("principal", "https://otro.example/"));
    EXPECT_EQ(navegadas, std::vector<std::string>{"https://app.tirk.chat/ https://otro.example/"});
    // Comes last because it advances the clock, which the load-clock check above compares with the
    // time of the build.
    soltar_vidrio_tardio();
}

// The navigation filter, the new-window answer and the page-load handler come only from the
// program: a web window is never built without them, and the record is whole and registered
// once.
TEST_F(Principal, SinLosGanchosDelProgramaNoSeConstruyeNingunaVentanaWeb) {
    // With no hooks in the fixture, construir leaves them unregistered.
    ganchos.reset();
    construir();
    const std::string falta = "state() called before manage() for tirk_lib::GanchosPrograma";
    EXPECT_EQ(prueba::fatal_de([this] {
                  (void)crear_ventana_principal(*app, origen(), std::nullopt, true, true);
              }),
              falta);
    EXPECT_EQ(motor->ventana("principal"), nullptr);
    // The filter alone fails with the same text, so no caller can get one that lacks the program's
    // hook.
    EXPECT_EQ(prueba::fatal_de([this] { (void)recuperar::filtro_de_ventana(*app, origen()); }),
              falta);

    // Each entry empties one hook of an otherwise complete record, to show that every one of the
    // three is required.
    const std::vector<std::pair<std::string, std::function<void(GanchosPrograma&)>>> incompletos = {
        {"navegacion", [](GanchosPrograma& g) { g.navegacion = nullptr; }},
        {"ventana_nueva", [](GanchosPrograma& g) { g.ventana_nueva = nullptr; }},
        {"carga_pagina", [](GanchosPrograma& g) { g.carga_pagina = nullptr; }},
    };
    for (const auto& [nombre, quitar] : incompletos) {
        SCOPED_TRACE(nombre);
        auto g = prueba::ganchos_neutros();
        quitar(g);
        EXPECT_EQ(prueba::fatal_de([&] { registrar_ganchos_programa(*app, std::move(g)); }),
                  "ganchos del programa incompletos");
    }
    // Succeeds on the same app after three refused records, so a refusal leaves nothing
    // registered; fatal_de gives nullopt when no fatal error occurs.
    EXPECT_EQ(prueba::fatal_de([this] { prueba::registrar_ganchos(*app); }), std::nullopt);
    EXPECT_TRUE(recuperar::filtro_de_ventana(*app, origen()));
    EXPECT_EQ(prueba::fatal_de([this] { prueba::registrar_ganchos(*app); }),
              "ganchos del programa ya registrados");
}

TEST_F(Principal, ModosDeArranque) {
    struct Caso {
        bool visible;
        bool foco;
        bool visible_al_construir;
        bool visible_al_final;
        int al_mostrar;
    };
    // With focus the window is built hidden and shown afterwards, which applies the glass once
    // more. Without focus it is built already visible, so there is no show request and no glass
    // for it. A hidden start does neither.
    const std::vector<Caso> casos = {
        {true, true, false, true, 1},
        {true, false, true, true, 0},
        {false, false, false, false, 0},
    };
    for (const auto& c : casos) {
        // A new motor for each round, so that principal can be built again and the requests of one
        // case do not mix with the next. The hooks are set again before construir for the same
        // reason as in the other tests.
        motor = std::make_shared<memoria::Motor>();
        servicios();
        construir();
        // al_mostrar counts over all the records kept, so those of the previous round have to go.
        registros->limpiar();
        ASSERT_TRUE(crear_ventana_principal(*app, origen(), std::nullopt, c.visible, c.foco));
        auto* v = motor->ventana("principal");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->descripcion.visible, c.visible_al_construir) << c.visible << c.foco;
        EXPECT_EQ(v->visible, c.visible_al_final) << c.visible << c.foco;
        EXPECT_EQ(v->pedidas<armazon::peticion::Mostrar>().size(), c.visible && c.foco ? 1U : 0U);
        EXPECT_EQ(al_mostrar(), c.al_mostrar);
        // The script depends on whether the start is visible, not on the focus.
        EXPECT_EQ(v->descripcion.script_inicio,
                  script_inicio_principal(origen(), std::nullopt, c.visible));
    }
}

TEST_F(Principal, TamanoGuardadoYRecolocacion) {
    motor->fijar_monitores({monitor(0, 0, 1920, 1040, 1)});
    Ajustes a;
    // Above the minimum on both sides and smaller than the 1920 x 1040 work area, so it is used as
    // saved.
    a.ventana = Par{1000, 700};
    construir(true, a);
    ASSERT_TRUE(crear_ventana_principal(*app, origen(), std::nullopt, true, true));
    auto* v = motor->ventana("principal");
    EXPECT_EQ(v->tamano_interior, (armazon::TamanoFisico{1000, 700}));
    // At (0, 0) on its monitor: nothing to move.
    EXPECT_TRUE(v->pedidas<armazon::peticion::Posicion>().empty());
    EXPECT_TRUE(mensajes(log::Nivel::warn, log::kObjetivoRaiz).empty());
}

TEST_F(Principal, UnaConstruccionFallidaDevuelveElErrorDelArmazon) {
    construir();
    // Set after construir, so that the failure meets the creation of the window under test.
    motor->fallar(memoria::PuntoFallo::creacion, "sin ventanas");
    auto r = crear_ventana_principal(*app, origen(), std::nullopt, true, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "sin ventanas");
}

TEST_F(Principal, CadaPasoDelVidrioFallaPorSuCuenta) {
    construir();
    ASSERT_TRUE(crear_ventana_principal(*app, origen(), std::nullopt, false, false));
    // Injected once the window exists, so the failures hit the explicit aplicar_vidrio call below
    // and not the build.
    motor->fallar_peticion<armazon::peticion::Decoraciones>("principal", "d");
    motor->fallar_peticion<armazon::peticion::FijarTema>("principal", "t");
    motor->fallar_peticion<armazon::peticion::QuitarEfectos>("principal", "q");
    motor->fallar_peticion<armazon::peticion::ColorFondo>("principal", "c");
    motor->fallar_peticion<armazon::peticion::ColorFondoWebview>("principal", "w");
    auto ventana = app->ventana("principal");
    ASSERT_TRUE(ventana);
    aplicar_vidrio(*app, *ventana, "carga");
    // Both lists are compared whole. The failed Decoraciones request, "d", adds no warning to
    // either, and each later step still runs after an earlier one fails, which is why t, q, c and
    // w all appear.
    EXPECT_EQ(mensajes(log::Nivel::warn, log::kObjetivoRaiz),
              std::vector<std::string>{"no se pudo poner el fondo translúcido oscuro: t"});
    EXPECT_EQ(mensajes(log::Nivel::warn, kObjetivoVidrioVentana),
              (std::vector<std::string>{"no se pudo poner el fondo translúcido: q",
                                        "no se pudo poner el fondo de la ventana: c",
                                        "no se pudo poner el fondo de la vista web: w"}));
}

// ---- Window events ---------------------------------------------------------------------------

class Eventos : public prueba::Banco {
  protected:
    // Builds a visible, focused main window and a second one that shows whether an event is sent
    // to every window. The records are cleared at the end, so vidrios counts the glass applied
    // after the start.
    armazon::Ventana principal() {
        construir();
        auto hecho = crear_ventana_principal(*app, origen(), std::nullopt, true, true);
        EXPECT_TRUE(hecho);
        ventana("secundaria");
        registros->limpiar();
        return *app->ventana("principal");
    }
    // Keeps the order in which the window received the events, so tests can compare whole
    // sequences.
    std::vector<Json> cargas(std::string_view etiqueta, std::string_view evento) {
        std::vector<Json> r;
        for (const auto& e : motor->ventana(etiqueta)->eventos_llamados(evento)) {
            r.push_back(e.carga);
        }
        return r;
    }
    std::vector<std::string> vidrios() {
        std::vector<std::string> r;
        for (const auto& m : mensajes(log::Nivel::info, log::kObjetivoRaiz)) {
            if (m.starts_with("vidrio (")) r.push_back(m);
        }
        return r;
    }
    // The event carries no state of its own; the tests change the motor's window first, and the
    // handler asks that window.
    void redimensionar() {
        motor->jugar_evento_ventana("principal", armazon::evento_ventana::Redimensionada{});
    }
};

// Seven resizes give seven events, and the glass is applied once. Leaving the maximized state does
// not trigger it; the first resize after being minimized does, and the next one does not repeat
// it.
TEST_F(Eventos, MaximizadoEnCadaRedimensionYVidrioAlRestaurar) {
    principal();
    auto* v = motor->ventana("principal");
    v->maximizada = true;
    redimensionar();
    redimensionar();
    v->maximizada = false;
    redimensionar();
    v->minimizada = true;
    redimensionar();
    EXPECT_TRUE(vidrios().empty());
    v->minimizada = false;
    redimensionar();
    redimensionar();
    // From here the maximized state cannot be read, and the event still goes out with false.
    motor->fallar_consulta("principal", armazon::Consulta::Maximizada, "x");
    redimensionar();
    const auto si = Json{{"maximizada", true}};
    const auto no = Json{{"maximizada", false}};
    // Every window hears it, on every resize.
    for (const auto* etiqueta : {"principal", "secundaria"}) {
        EXPECT_EQ(cargas(etiqueta, "tirk:maximizada"),
                  (std::vector<Json>{si, si, no, no, no, no, no}));
    }
    EXPECT_EQ(vidrios(), std::vector<std::string>{"vidrio (restaurar): ninguno"});
    // The glass was applied again with the same result, and no event announces that.
    EXPECT_TRUE(cargas("principal", "tirk:vidrio").empty());
}

TEST_F(Eventos, CerrarGuardaOcultaYSigue) {
    principal();
    auto* v = motor->ventana("principal");
    // Set directly on the window, so the values found in the file must have been read from it at
    // the close. The negative x has to survive as it is.
    v->tamano_interior = {1234, 777};
    v->posicion = {-30, 15};
    motor->jugar_cierre("principal");
    motor->vaciar();
    EXPECT_TRUE(v->viva);
    EXPECT_FALSE(v->visible);
    EXPECT_FALSE(motor->terminado());
    // Read back from the disk rather than from memory, which proves that closing writes the
    // settings at once.
    auto guardado = analizar_ajustes(prueba::leer_archivo(archivo_ajustes()));
    ASSERT_TRUE(guardado) << guardado.error();
    EXPECT_EQ(guardado->ventana, (Par{1234, 777}));
    EXPECT_EQ(guardado->lugar, (Par{-30, 15}));
    // The hidden state also has to reach the Vigilia data, not just the window.
    EXPECT_TRUE(app->estado<Vigilia>().datos.bloquear_aun_envenenado()->ventana_oculta);
}

TEST_F(Eventos, FocoYTransparencia) {
    principal();
    auto& registro = *sistema.registro;
    // Writes the user's transparency setting into the test registry: 0 is reported as reduced, 1
    // as not reduced.
    const auto poner_transparencia = [&](std::uint32_t valor) {
        ASSERT_TRUE(
            registro.poner(sistema::Raiz::UsuarioActual,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                           "EnableTransparency", sistema::ValorRegistro::de_dword(valor)));
    };
    const auto foco = [&](bool enfocada) {
        motor->jugar_evento_ventana("principal", armazon::evento_ventana::Foco{enfocada});
    };
    foco(true);  // unchanged since the build: nothing to say
    poner_transparencia(0);
    foco(false);  // losing the focus never tells
    foco(true);
    foco(true);
    poner_transparencia(1);
    foco(true);
    // Two events for four gains of focus: the setting is compared with the last known value, so
    // the first gain and the repeated one stay silent. The change to 0 waits for the next gain,
    // since a loss does not report it.
    EXPECT_EQ(cargas("secundaria", "tirk:transparencia"),
              (std::vector<Json>{{{"reducida", true}}, {{"reducida", false}}}));
    // One event for each focus change played, repeated ones included; its visible field follows
    // the focus.
    EXPECT_EQ(cargas("secundaria", "tirk:enfoque"), (std::vector<Json>{{{"visible", true}},
                                                                       {{"visible", false}},
                                                                       {{"visible", true}},
                                                                       {{"visible", true}},
                                                                       {{"visible", true}}}));
    // The window was left visible and not minimized: on screen.
    EXPECT_FALSE(app->estado<Vigilia>().datos.bloquear_aun_envenenado()->ventana_oculta);
    // Minimizing alone plays no event here; the hidden flag is worked out again when the next
    // focus event arrives.
    motor->ventana("principal")->minimizada = true;
    foco(false);
    EXPECT_TRUE(app->estado<Vigilia>().datos.bloquear_aun_envenenado()->ventana_oculta);
}

TEST_F(Eventos, TemaDelSistemaReaplicaElVidrioYLoDemasNoHaceNada) {
    principal();
    motor->jugar_evento_ventana("principal",
                                armazon::evento_ventana::TemaCambiado{armazon::Tema::Claro});
    motor->jugar_evento_ventana("principal", armazon::evento_ventana::Movida{{5, 5}});
    motor->jugar_evento_ventana("principal", armazon::evento_ventana::EscalaCambiada{1.5, {}});
    // One entry for three events, so moving the window or changing its scale does not touch the
    // glass.
    EXPECT_EQ(vidrios(), std::vector<std::string>{"vidrio (tema del sistema): ninguno"});
    // The system turned light, yet applying the glass puts the window back to the dark theme.
    EXPECT_EQ(motor->ventana("principal")->tema, armazon::Tema::Oscuro);
    // None of the three events is passed on to the other windows.
    EXPECT_TRUE(motor->ventana("secundaria")->eventos.empty());
}

}  // namespace
}  // namespace tirk

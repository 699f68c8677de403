// Window states and resizes that a window manager carries out, on the GTK back end, with openbox
// (or the window manager con_gestor.sh is told to start) managing the test's display.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::App;
using armazon::TamanoFisico;
using armazon::Ventana;

struct Estado {
    bool maximizada = false;
    bool minimizada = false;
    bool completa = false;
    bool operator==(const Estado&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Estado& e) {
    return o << "{maximizada " << e.maximizada << ", minimizada " << e.minimizada << ", completa "
             << e.completa << "}";
}

Estado estado_de(const Ventana& v) {
    return {v.esta_maximizada().value_or(false), v.esta_minimizada().value_or(false),
            v.esta_en_pantalla_completa().value_or(false)};
}

TEST(GtkGestorVentanas, EachStateChangeIsAResizeAndQueriesAnswerWhatWasAsked) {
    struct Paso {
        const char* nombre;
        std::function<armazon::Hecho(Ventana&)> pedir;
        Estado esperado;
        // The resize that shows the window manager has done it: the size it gives, or any.
        std::optional<TamanoFisico> tamano;
    };
    const TamanoFisico normal{640, 480};
    const TamanoFisico pantalla{1280, 1024};  // xvfb-run's screen
    const std::vector<Paso> pasos = {
        {"maximize", [](Ventana& v) { return v.maximizar(); }, {true, false, false}, std::nullopt},
        // The toggle reads the state just asked for, not the one before it.
        {"restore by toggling",
         [](Ventana& v) { return v.pedir(armazon::peticion::AlternarMaximizado{}); },
         {false, false, false},
         normal},
        {"minimize", [](Ventana& v) { return v.minimizar(); }, {false, true, false}, normal},
        {"restore", [](Ventana& v) { return v.desminimizar(); }, {false, false, false}, normal},
        {"full screen",
         [](Ventana& v) { return v.fijar_pantalla_completa(true); },
         {false, false, true},
         pantalla},
        {"leave full screen",
         [](Ventana& v) { return v.fijar_pantalla_completa(false); },
         {false, false, false},
         normal},
    };

    Escenario e;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('listo', {});
</script>)";
    std::vector<Estado> respuestas;  // right after each request
    std::size_t paso = 0;
    std::function<void(Ventana&)> dar_paso = [&](Ventana& v) {
        if (paso == pasos.size()) {
            e.app->salir(0);
            return;
        }
        EXPECT_TRUE(pasos[paso].pedir(v)) << pasos[paso].nombre;
        respuestas.push_back(estado_de(v));
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        auto v = *inv.ventana();
        v.al_evento([&](Ventana& w, const armazon::EventoVentana& ev) {
            const auto* r = std::get_if<armazon::evento_ventana::Redimensionada>(&ev);
            if (r == nullptr || paso == pasos.size()) return;
            const Paso& p = pasos[paso];
            const Estado ahora = estado_de(w);
            // A maximized window fills the screen but for openbox's title bar.
            const bool tamano =
                p.tamano ? r->tamano == *p.tamano
                         : r->tamano.ancho == pantalla.ancho && r->tamano.alto > normal.alto;
            if (ahora != p.esperado || !tamano) return;
            ++paso;
            App a = e.app.value();
            EXPECT_TRUE(a.en_hilo_principal([&, w]() mutable { dar_paso(w); }));
        });
        dar_paso(v);
        return true;
    };
    const int codigo = e.ejecutar(30);
    ASSERT_EQ(codigo, 0) << "no resize showed the window manager's " << pasos[paso].nombre;
    ASSERT_EQ(respuestas.size(), pasos.size());
    for (std::size_t i = 0; i < pasos.size(); ++i) {
        EXPECT_EQ(respuestas[i], pasos[i].esperado) << pasos[i].nombre;
    }
}

// Runs a program with its arguments (no shell); false when it could not run or failed.
bool correr(std::vector<std::string> argv) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    gint estado = 0;
    GError* error = nullptr;
    if (g_spawn_sync(nullptr, a.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     nullptr, &estado, &error) == FALSE) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return false;
    }
    return g_spawn_check_wait_status(estado, nullptr) != FALSE;
}

struct Marco {
    armazon::PosicionFisica posicion;
    TamanoFisico tamano;
};

std::ostream& operator<<(std::ostream& o, const Marco& m) {
    return o << m.tamano.ancho << "x" << m.tamano.alto << " at " << m.posicion.x << ","
             << m.posicion.y;
}

std::optional<Marco> marco_de(const Ventana& v) {
    auto p = v.posicion_exterior();
    auto t = v.tamano_interior();
    if (!p || !t) return std::nullopt;
    return Marco{*p, *t};
}

bool cerca(const Marco& a, const Marco& b) {
    constexpr int kHolgura = 3;  // the press point is a pixel or two inside the edge
    const auto lejos = [](auto x, auto y) {
        return std::abs(static_cast<long>(x) - static_cast<long>(y)) > kHolgura;
    };
    return !lejos(a.posicion.x, b.posicion.x) && !lejos(a.posicion.y, b.posicion.y) &&
           !lejos(a.tamano.ancho, b.tamano.ancho) && !lejos(a.tamano.alto, b.tamano.alto);
}

// Polls the window's frame (from a thread other than the main one) until it has matched `meta`
// for a while, or a few seconds pass: the last frame seen.
std::optional<Marco> esperar_marco(const Ventana& v, const Marco& meta) {
    using namespace std::chrono_literals;
    std::optional<Marco> visto;
    int quieto = 0;
    for (int i = 0; i < 80 && quieto < 4; ++i) {
        std::this_thread::sleep_for(50ms);
        visto = marco_de(v);
        quieto = visto && cerca(*visto, meta) ? quieto + 1 : 0;
    }
    return visto;
}

TEST(GtkGestorBordes, EveryEdgeAndCornerOfAnUndecoratedWindowResizesItDownToItsMinimum) {
    constexpr Marco kInicio{{300, 200}, {640, 480}};
    constexpr Marco kFija{{1050, 700}, {200, 150}};
    struct Caso {
        const char* nombre;
        bool fija;  // the window built not resizable
        // Where the press lands: 0 the left (top) edge, 1 the right (bottom) one, 0.5 between.
        double fx;
        double fy;
        int dx;
        int dy;
        Marco esperado;
    };
    // The edge dragged moves and the opposite one stays: a left or top edge moves the window.
    const std::vector<Caso> casos = {
        {"right edge", false, 1, 0.5, 80, 0, {{300, 200}, {720, 480}}},
        {"bottom edge", false, 0.5, 1, 0, 60, {{300, 200}, {640, 540}}},
        {"left edge", false, 0, 0.5, -70, 0, {{230, 200}, {710, 480}}},
        {"top edge", false, 0.5, 0, 0, -50, {{300, 150}, {640, 530}}},
        {"bottom-right corner", false, 1, 1, 60, 40, {{300, 200}, {700, 520}}},
        {"top-left corner", false, 0, 0, -50, -30, {{250, 170}, {690, 510}}},
        {"top-right corner", false, 1, 0, 40, -20, {{300, 180}, {680, 500}}},
        {"bottom-left corner", false, 0, 1, -30, 50, {{270, 200}, {670, 530}}},
        // The minimum holds, with the opposite corner where it was.
        {"bottom-right corner past the minimum", false, 1, 1, -500, -400, {{300, 200}, {400, 300}}},
        {"top-left corner past the minimum", false, 0, 0, 500, 400, {{540, 380}, {400, 300}}},
        {"corner of a fixed window", true, 1, 1, 60, 40, kFija},
    };

    Escenario e;
    // The page tells each press that reaches it.
    e.locales["/index.html"] = R"(<!doctype html><body style="margin:0;background:#363"><script>
  document.addEventListener('mousedown',
                            (e) => window.__ARMAZON__.invoke('paso', {x: e.clientX, y: e.clientY}));
  window.__ARMAZON__.invoke('listo', {});
</script></body>)";
    e.locales["/fija.html"] = R"(<!doctype html><body style="background:#633"></body>)";
    std::optional<Ventana> fija;
    e.al_preparar = [&](App& a, Ventana& v) {
        ASSERT_TRUE(v.fijar_decoraciones(false));
        ASSERT_TRUE(v.fijar_tamano_minimo(armazon::TamanoLogico{400, 300}));
        armazon::ConstructorVentana b(a, "fija", armazon::PaginaLocal{"fija.html"});
        b.titulo("Tirk fija")
            .tamano_interior(kFija.tamano.ancho, kFija.tamano.alto)
            .posicion(kFija.posicion.x, kFija.posicion.y)
            .decoraciones(false)
            .redimensionable(false)
            .enfocada(false)
            .menu_app(false);
        auto w = b.construir();
        ASSERT_TRUE(w) << w.error();
        fija = *w;
    };
    std::thread arrastres;
    std::vector<std::optional<Marco>> vistos;  // per case, the frame found after the drag
    std::mutex mutex_pulsadas;
    std::vector<std::pair<int, int>> pulsadas;  // as the page saw them
    std::vector<std::pair<int, int>> perdidas;  // of the presses meant for the page
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() == "paso") {
            const auto& p = std::get<armazon::Json>(inv.carga());
            std::scoped_lock bloqueo(mutex_pulsadas);
            pulsadas.emplace_back(p.value("x", -1), p.value("y", -1));
            inv.respondedor().resolver(nullptr);
            return true;
        }
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        if (arrastres.joinable()) return true;
        // The pointer is the user's: the drags run beside the main loop, which must answer the
        // presses while they go on.
        arrastres = std::thread([&, a = inv.app(), v = *inv.ventana()]() mutable {
            if (!fija) return a.salir(1);
            for (const Caso& c : casos) {
                Ventana& w = c.fija ? *fija : v;
                const Marco inicio = c.fija ? kFija : kInicio;
                if (!c.fija) {
                    EXPECT_TRUE(w.fijar_tamano_interior(armazon::TamanoLogico{
                        double(inicio.tamano.ancho), double(inicio.tamano.alto)}));
                    EXPECT_TRUE(w.fijar_posicion_logica(armazon::PosicionLogica{
                        double(inicio.posicion.x), double(inicio.posicion.y)}));
                }
                const auto antes = esperar_marco(w, inicio);
                if (!antes || !cerca(*antes, inicio)) {
                    ADD_FAILURE() << c.nombre << ": the window never came to " << inicio;
                    vistos.push_back(std::nullopt);
                    continue;
                }
                // Two pixels inside the edge, as a user aims at it.
                const auto punto = [](double f, int origen, std::uint32_t largo) {
                    const int dentro = f == 0 ? 2 : f == 1 ? -2 : 0;
                    return origen + static_cast<int>(f * (largo - 1)) + dentro;
                };
                const int x = punto(c.fx, inicio.posicion.x, inicio.tamano.ancho);
                const int y = punto(c.fy, inicio.posicion.y, inicio.tamano.alto);
                std::vector<std::string> orden = {
                    "xdotool", "mousemove", std::to_string(x), std::to_string(y),
                    "sleep",   "0.1",       "mousedown",       "1",
                    "sleep",   "0.25"};
                // In steps, as a hand moves: a window manager may wait for the first motion.
                for (int paso = 1; paso <= 4; ++paso) {
                    for (const auto& s :
                         {std::string("mousemove"), std::to_string(x + c.dx * paso / 4),
                          std::to_string(y + c.dy * paso / 4), std::string("sleep"),
                          std::string("0.03")}) {
                        orden.push_back(s);
                    }
                }
                for (const char* s : {"sleep", "0.1", "mouseup", "1"}) orden.emplace_back(s);
                EXPECT_TRUE(correr(orden)) << c.nombre;
                vistos.push_back(esperar_marco(w, c.esperado));
            }
            // Just inside the edge areas, and inside a corner's reach but off its two strips,
            // the page has the pointer.
            EXPECT_TRUE(v.fijar_tamano_interior(armazon::TamanoLogico{640, 480}));
            EXPECT_TRUE(v.fijar_posicion_logica(armazon::PosicionLogica{300, 200}));
            EXPECT_TRUE(esperar_marco(v, kInicio));
            for (const auto& [x, y] : {std::pair{630, 240}, std::pair{9, 240}, std::pair{320, 8},
                                       std::pair{630, 10}, std::pair{9, 470}}) {
                {
                    std::scoped_lock bloqueo(mutex_pulsadas);
                    pulsadas.clear();
                }
                EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(300 + x),
                                    std::to_string(200 + y), "click", "1"}));
                bool llego = false;
                for (int i = 0; i < 40 && !llego; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    std::scoped_lock bloqueo(mutex_pulsadas);
                    llego = std::find(pulsadas.begin(), pulsadas.end(), std::pair{x, y}) !=
                            pulsadas.end();
                }
                if (!llego) perdidas.emplace_back(x, y);
            }
            a.salir(0);
        });
        return true;
    };
    const int codigo = e.ejecutar(120);
    if (arrastres.joinable()) arrastres.join();
    ASSERT_EQ(codigo, 0);
    EXPECT_TRUE(perdidas.empty()) << perdidas.size() << " presses never reached the page, the "
                                  << "first at " << perdidas.front().first << ","
                                  << perdidas.front().second;
    ASSERT_EQ(vistos.size(), casos.size());
    for (std::size_t i = 0; i < casos.size(); ++i) {
        ASSERT_TRUE(vistos[i]) << casos[i].nombre;
        EXPECT_TRUE(cerca(*vistos[i], casos[i].esperado))
            << casos[i].nombre << ": " << *vistos[i] << ", not " << casos[i].esperado;
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

// Window states and resizes that a window manager carries out, on the GTK back end, with openbox
// (or the window manager con_gestor.sh is told to start) managing the test's display.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cursor_x.hpp"
#include "escenario.hpp"

extern char** environ;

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

// What the page says it got, one record per event.
struct Recibido {
    std::string tipo;  // "pulsar", "rueda" or "seleccion"
    int boton = -1;
    int x = -1;
    int y = -1;
    std::string texto;
};

// What the page was told, kept for the test's thread to wait on.
class Buzon {
  public:
    void guardar(Recibido r) {
        std::scoped_lock bloqueo(mutex_);
        recibidos_.push_back(std::move(r));
    }
    void vaciar() {
        std::scoped_lock bloqueo(mutex_);
        recibidos_.clear();
    }
    // The first record that `buscado` accepts, waiting up to `intentos` twentieths of a second.
    std::optional<Recibido> esperar(const std::function<bool(const Recibido&)>& buscado,
                                    int intentos = 40) {
        for (int i = 0; i <= intentos; ++i) {
            {
                std::scoped_lock bloqueo(mutex_);
                auto r = std::find_if(recibidos_.begin(), recibidos_.end(), buscado);
                if (r != recibidos_.end()) return *r;
            }
            if (i < intentos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

  private:
    std::mutex mutex_;
    std::vector<Recibido> recibidos_;
};

// The cursor GDK shows over the window under the pointer, by the names the cases use: "" for
// none of them. GDK keeps one cursor per name and display.
std::string cursor_bajo_puntero() {
    GdkDisplay* d = gdk_display_get_default();
    GdkDevice* puntero = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    GdkWindow* g = gdk_device_get_window_at_position(puntero, nullptr, nullptr);
    GdkCursor* c = g != nullptr ? gdk_window_get_cursor(g) : nullptr;
    for (const char* nombre : {"nw-resize", "n-resize", "ne-resize", "w-resize", "e-resize",
                               "sw-resize", "s-resize", "se-resize", "crosshair"}) {
        GdkCursor* nombrado = gdk_cursor_new_from_name(d, nombre);
        const bool es = nombrado != nullptr && nombrado == c;
        if (nombrado != nullptr) g_object_unref(nombrado);
        if (es) return nombre;
    }
    return "";
}

// A case driven from a thread of the test as a user's hand would: once the main window's page
// says "listo", `mano` runs with the application and that window while the main loop answers the
// presses it makes, and ends the application when it is done. The page's "paso" records go to
// `buzon`; what `mano` notes in its failures is reported once the application has ended.
using Mano = std::function<void(App&, Ventana&, std::vector<std::string>& fallos)>;
void con_mano(Escenario& e, int limite_s, Buzon* buzon, const Mano& mano) {
    std::thread hilo;
    std::vector<std::string> fallos;
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() == "paso" && buzon != nullptr) {
            const auto& p = std::get<armazon::Json>(inv.carga());
            buzon->guardar({p.value("tipo", ""), p.value("boton", -1), p.value("x", -1),
                            p.value("y", -1), p.value("texto", "")});
            inv.respondedor().resolver(nullptr);
            return true;
        }
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        if (hilo.joinable()) return true;
        hilo =
            std::thread([&, a = inv.app(), v = *inv.ventana()]() mutable { mano(a, v, fallos); });
        return true;
    };
    const int codigo = e.ejecutar(limite_s);
    if (hilo.joinable()) hilo.join();
    ASSERT_EQ(codigo, 0);
    for (const std::string& f : fallos) ADD_FAILURE() << f;
}

// One window per window manager, driven from a thread of the test as a user's hand would: the
// pointer is the user's, and the main loop must answer the presses while the drags go on.
TEST(GtkGestorBordes, TheEdgesOfAnUndecoratedWindowResizeItAndLeaveThePageItsInput) {
    constexpr Marco kInicio{{300, 200}, {640, 480}};
    constexpr Marco kFija{{1050, 700}, {200, 150}};
    struct Arrastre {
        const char* nombre;
        bool fija;  // the window built not resizable
        // Where the press lands: 0 the left (top) edge, 1 the right (bottom) one, 0.5 between;
        // two pixels inside the edge, as a user aims at it, then moved by (ox, oy) along it.
        double fx;
        double fy;
        int ox;
        int oy;
        int dx;
        int dy;
        Marco esperado;
    };
    // The edge dragged moves and the opposite one stays: a left or top edge moves the window.
    // Each corner is dragged from its very tip and along both of its edges.
    const std::vector<Arrastre> arrastres = {
        {"right edge", false, 1, 0.5, 0, 0, 80, 0, {{300, 200}, {720, 480}}},
        {"bottom edge", false, 0.5, 1, 0, 0, 0, 60, {{300, 200}, {640, 540}}},
        {"left edge", false, 0, 0.5, 0, 0, -70, 0, {{230, 200}, {710, 480}}},
        {"top edge", false, 0.5, 0, 0, 0, 0, -50, {{300, 150}, {640, 530}}},
        {"bottom-right corner", false, 1, 1, 0, 0, 60, 40, {{300, 200}, {700, 520}}},
        {"top-left corner", false, 0, 0, 0, 0, -50, -30, {{250, 170}, {690, 510}}},
        {"top-right corner", false, 1, 0, 0, 0, 40, -20, {{300, 180}, {680, 500}}},
        {"bottom-left corner", false, 0, 1, 0, 0, -30, 50, {{270, 200}, {670, 530}}},
        {"top-left along the top", false, 0, 0, 10, 0, -20, -30, {{280, 170}, {660, 510}}},
        {"top-left along the left", false, 0, 0, 0, 10, -20, -30, {{280, 170}, {660, 510}}},
        {"top-right along the top", false, 1, 0, -10, 0, 30, -20, {{300, 180}, {670, 500}}},
        {"top-right along the right", false, 1, 0, 0, 10, 30, -20, {{300, 180}, {670, 500}}},
        {"bottom-left along the bottom", false, 0, 1, 10, 0, -30, 20, {{270, 200}, {670, 500}}},
        {"bottom-left along the left", false, 0, 1, 0, -10, -30, 20, {{270, 200}, {670, 500}}},
        {"bottom-right along the bottom", false, 1, 1, -10, 0, 30, 20, {{300, 200}, {670, 500}}},
        {"bottom-right along the right", false, 1, 1, 0, -10, 30, 20, {{300, 200}, {670, 500}}},
        // The minimum holds, with the opposite corner where it was.
        {"bottom-right past the minimum", false, 1, 1, 0, 0, -500, -400, {{300, 200}, {400, 300}}},
        {"top-left past the minimum", false, 0, 0, 0, 0, 500, 400, {{540, 380}, {400, 300}}},
        {"corner of a fixed window", true, 1, 1, 0, 0, 60, 40, kFija},
    };

    // The input the page must get however near the window's edges it comes: the wheel and the
    // right and middle buttons a pixel or two inside, the left one from four pixels in.
    struct Entrada {
        std::string nombre;
        int x;  // inside the window
        int y;
        const char* boton_x;  // as xdotool names it: 4 and 5 are the wheel
        const char* tipo;     // what the page records
        int boton;            // as the page numbers it
    };
    std::vector<Entrada> entradas;
    // Where the pointer shows which edge a press would drag, with the page's own cursor
    // around: the page sets it again as the pointer moves, and gets it back off the edge.
    struct Senal {
        std::string nombre;
        int x;
        int y;
        const char* cursor;
    };
    std::vector<Senal> senales;
    {
        const int w = kInicio.tamano.ancho;
        const int h = kInicio.tamano.alto;
        struct Punto {
            const char* nombre;
            int x;
            int y;
        };
        const std::vector<Punto> junto = {
            {"right edge", w - 2, h / 2},     {"left edge", 1, h / 3},
            {"top edge", w / 2, 1},           {"bottom edge", w / 3, h - 2},
            {"top-left corner", 2, 2},        {"top-right corner", w - 3, 1},
            {"bottom-left corner", 1, h - 3}, {"bottom-right corner", w - 2, h - 2},
        };
        const char* const cursores[] = {"e-resize",  "w-resize",  "n-resize",  "s-resize",
                                        "nw-resize", "ne-resize", "sw-resize", "se-resize"};
        for (std::size_t i = 0; i < junto.size(); ++i) {
            senales.push_back({junto[i].nombre, junto[i].x, junto[i].y, cursores[i]});
        }
        for (const Punto& p : junto) {
            entradas.push_back(
                {std::string("wheel at the ") + p.nombre, p.x, p.y, "5", "rueda", -1});
            entradas.push_back(
                {std::string("right press at the ") + p.nombre, p.x, p.y, "3", "pulsar", 2});
            entradas.push_back(
                {std::string("middle press at the ") + p.nombre, p.x, p.y, "2", "pulsar", 1});
        }
        const std::vector<Punto> cuatro = {
            {"right edge", w - 5, h / 2},
            {"left edge", 4, h / 2},
            {"top edge", w / 2, 4},
            {"bottom edge", w / 2, h - 5},
            {"top-left corner", 4, 4},
            {"top-right corner", w - 5, 4},
            {"bottom-left corner", 4, h - 5},
            {"bottom-right corner", w - 5, h - 5},
            // Inside a corner's reach along its edge, but off the edge.
            {"top-right corner's reach", w - 10, 4},
            {"bottom-left corner's reach", 4, h - 12},
        };
        for (const Punto& p : cuatro) {
            entradas.push_back({std::string("left press 4 px inside the ") + p.nombre, p.x, p.y,
                                "1", "pulsar", 0});
        }
    }

    Escenario e;
    // A long page that tells each press, turn of the wheel and selection that reach it, with a
    // line of text from its very left edge; its own menu would take the pointer away.
    e.locales["/index.html"] = R"(<!doctype html>
<body style="margin:0;height:5000px;background:#363;cursor:crosshair">
<p style="position:fixed;left:0;top:40px;margin:0;white-space:nowrap;font:16px sans-serif">
Texto seleccionable desde el borde mismo de la ventana</p>
<script>
  const contar = (tipo, e) => window.__ARMAZON__.invoke('paso',
      {tipo, boton: tipo === 'pulsar' ? e.button : -1, x: e.clientX, y: e.clientY});
  document.addEventListener('mousedown', (e) => contar('pulsar', e));
  document.addEventListener('wheel', (e) => contar('rueda', e), {passive: true});
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('mouseup', () => {
    const texto = String(window.getSelection());
    if (texto) window.__ARMAZON__.invoke('paso', {tipo: 'seleccion', texto});
  });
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
    std::vector<std::optional<Marco>> vistos;  // per drag, the frame found after it
    std::vector<std::string> perdidas;         // the input that never reached the page
    std::optional<Recibido> seleccion;
    Buzon buzon;
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, 180, &buzon, [&](App& a, Ventana& v, std::vector<std::string>& /*fallos*/) {
            if (!fija) return a.salir(1);
            const auto volver = [&](Ventana& w, const Marco& m) {
                EXPECT_TRUE(w.fijar_tamano_interior(
                    armazon::TamanoLogico{double(m.tamano.ancho), double(m.tamano.alto)}));
                EXPECT_TRUE(w.fijar_posicion_logica(
                    armazon::PosicionLogica{double(m.posicion.x), double(m.posicion.y)}));
                const auto visto = esperar_marco(w, m);
                return visto && cerca(*visto, m);
            };
            for (const Arrastre& c : arrastres) {
                Ventana& w = c.fija ? *fija : v;
                const Marco inicio = c.fija ? kFija : kInicio;
                if (!(c.fija ? esperar_marco(w, inicio).has_value() : volver(w, inicio))) {
                    ADD_FAILURE() << c.nombre << ": the window never came to " << inicio;
                    vistos.push_back(std::nullopt);
                    continue;
                }
                const auto punto = [](double f, int origen, std::uint32_t largo) {
                    const int dentro = f == 0 ? 2 : f == 1 ? -2 : 0;
                    return origen + static_cast<int>(f * (largo - 1)) + dentro;
                };
                const int x = punto(c.fx, inicio.posicion.x, inicio.tamano.ancho) + c.ox;
                const int y = punto(c.fy, inicio.posicion.y, inicio.tamano.alto) + c.oy;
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
                buzon.vaciar();
                EXPECT_TRUE(correr(orden)) << c.nombre;
                vistos.push_back(esperar_marco(w, c.esperado));
                // The press was the window manager's alone: a page that got it too would take
                // the pointer's next moves for a selection.
                if (!c.fija) {
                    EXPECT_FALSE(buzon.esperar([](const Recibido&) { return true; }, 0))
                        << c.nombre << ": the page got the press that resized its window";
                }
            }

            // The page's input at the edges, the window where it started.
            EXPECT_TRUE(volver(v, kInicio));
            const auto llega = [&](const std::string& nombre, int x, int y, const char* boton_x,
                                   const std::string& tipo, int boton, const Marco& m) {
                buzon.vaciar();
                EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(m.posicion.x + x),
                                    std::to_string(m.posicion.y + y), "click", boton_x}));
                if (!buzon.esperar([&](const Recibido& r) {
                        return r.tipo == tipo && r.boton == boton && r.x == x && r.y == y;
                    })) {
                    perdidas.push_back(nombre);
                }
            };
            for (const Entrada& c : entradas) {
                llega(c.nombre, c.x, c.y, c.boton_x, c.tipo, c.boton, kInicio);
            }
            std::vector<std::string> mal_senaladas;
            const auto cursor_en = [&](int x, int y) {
                EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(kInicio.posicion.x + x),
                                    std::to_string(kInicio.posicion.y + y), "sleep", "0.3"}));
                return a.en_hilo_principal_y_esperar(cursor_bajo_puntero).value_or("?");
            };
            for (const Senal& c : senales) {
                const std::string en_borde = cursor_en(c.x, c.y);
                const std::string dentro = cursor_en(kInicio.tamano.ancho / 2, 100);
                if (en_borde != c.cursor || dentro != "crosshair") {
                    mal_senaladas.push_back(c.nombre + ": \"" + en_borde + "\" at the edge, \"" +
                                            dentro + "\" inside");
                }
            }
            for (const std::string& m : mal_senaladas) ADD_FAILURE() << m;
            // A selection from four pixels inside the left edge, and the window left as it was.
            buzon.vaciar();
            const int x = kInicio.posicion.x + 4;
            const int y = kInicio.posicion.y + 48;
            EXPECT_TRUE(correr({"xdotool",
                                "mousemove",
                                std::to_string(x),
                                std::to_string(y),
                                "mousedown",
                                "1",
                                "sleep",
                                "0.05",
                                "mousemove",
                                std::to_string(x + 100),
                                std::to_string(y),
                                "sleep",
                                "0.05",
                                "mousemove",
                                std::to_string(x + 300),
                                std::to_string(y),
                                "sleep",
                                "0.05",
                                "mouseup",
                                "1"}));
            seleccion = buzon.esperar([](const Recibido& r) { return r.tipo == "seleccion"; });
            const auto despues = esperar_marco(v, kInicio);
            EXPECT_TRUE(despues && cerca(*despues, kInicio))
                << "the selection moved the window's edge";

            // Maximized and in full screen the window has no edges to drag: a press a pixel
            // inside is the page's.
            const struct {
                const char* nombre;
                std::function<armazon::Hecho(bool)> pedir;
                std::function<armazon::Res<bool>()> consultar;
            } estados[] = {
                {"maximized", [&](bool si) { return si ? v.maximizar() : v.desmaximizar(); },
                 [&] { return v.esta_maximizada(); }},
                {"full screen", [&](bool si) { return v.fijar_pantalla_completa(si); },
                 [&] { return v.esta_en_pantalla_completa(); }},
            };
            for (const auto& s : estados) {
                EXPECT_TRUE(s.pedir(true)) << s.nombre;
                std::optional<Marco> m;
                for (int i = 0; i < 80; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    m = marco_de(v);
                    if (s.consultar().value_or(false) && m && m->tamano.ancho == 1280) break;
                }
                if (!m || m->tamano.ancho != 1280) {
                    ADD_FAILURE() << "the window was never " << s.nombre;
                } else {
                    const int alto = static_cast<int>(m->tamano.alto);
                    for (const auto& [px, py] : {std::pair{1, alto / 2}, std::pair{1278, 1}}) {
                        llega(std::string("left press a pixel inside when ") + s.nombre, px, py,
                              "1", "pulsar", 0, *m);
                    }
                }
                EXPECT_TRUE(s.pedir(false)) << s.nombre;
                EXPECT_TRUE(esperar_marco(v, kInicio)) << s.nombre;
            }
            a.salir(0);
        }));
    for (const std::string& p : perdidas) ADD_FAILURE() << p << " never reached the page";
    ASSERT_TRUE(seleccion) << "a selection from 4 px inside the left edge selected nothing";
    EXPECT_NE(seleccion->texto.find("seleccionable"), std::string::npos) << seleccion->texto;
    ASSERT_EQ(vistos.size(), arrastres.size());
    for (std::size_t i = 0; i < arrastres.size(); ++i) {
        ASSERT_TRUE(vistos[i]) << arrastres[i].nombre;
        EXPECT_TRUE(cerca(*vistos[i], arrastres[i].esperado))
            << arrastres[i].nombre << ": " << *vistos[i] << ", not " << arrastres[i].esperado;
    }
}

// The scale a case runs at: GDK reads it when the display opens, so each scale is a case of its
// own, in a process of its own as ctest runs them.
bool a_escala(int escala) {
    if (gdk_display_get_default() != nullptr) return false;
    ::setenv("GDK_SCALE", std::to_string(escala).c_str(), 1);
    return true;
}

// The window the cases of presses on its edges drive, at a scale: where it stands, in the screen's
// pixels, and the points a pixel or two inside each of its edges and corners that they press.
struct VentanaAEscala {
    struct Punto {
        const char* nombre;
        int x;  // from the window's top-left, in the screen's pixels
        int y;
    };
    static constexpr Marco kInicio{{100, 80}, {400, 300}};  // logical pixels
    explicit VentanaAEscala(int escala)
        : s(escala),
          x0(kInicio.posicion.x * s),
          y0(kInicio.posicion.y * s),
          w(static_cast<int>(kInicio.tamano.ancho) * s),
          h(static_cast<int>(kInicio.tamano.alto) * s),
          fisico{{x0, y0}, {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}},
          bordes{{"right edge", w - 2, h / 2},     {"left edge", 1, h / 3},
                 {"top edge", w / 2, 1},           {"bottom edge", w / 3, h - 2},
                 {"top-left corner", 1, 1},        {"top-right corner", w - 2, 1},
                 {"bottom-left corner", 1, h - 2}, {"bottom-right corner", w - 2, h - 2}} {}
    // Puts the window back where it began: false when it never came there.
    bool volver(Ventana& v) const {
        EXPECT_TRUE(
            v.fijar_tamano_interior({double(kInicio.tamano.ancho), double(kInicio.tamano.alto)}));
        EXPECT_TRUE(
            v.fijar_posicion_logica({double(kInicio.posicion.x), double(kInicio.posicion.y)}));
        const auto visto = esperar_marco(v, fisico);
        return visto && cerca(*visto, fisico);
    }
    int s;
    int x0;
    int y0;
    int w;
    int h;
    Marco fisico;
    std::vector<Punto> bordes;
};

// The opening of the cases of an undecorated window's edges at a scale: the window, on the local
// page `pagina`, is put where VentanaAEscala stands before `mano` runs as con_mano runs it; the
// case fails when it never comes there.
using ManoEnLosBordes =
    std::function<void(App&, Ventana&, const VentanaAEscala&, std::vector<std::string>& fallos)>;
void en_los_bordes(int escala, std::string pagina, int limite_s, Buzon* buzon,
                   const ManoEnLosBordes& mano) {
    if (!a_escala(escala)) GTEST_SKIP() << "the display is open already; run this case alone";
    const VentanaAEscala ventana(escala);
    Escenario e;
    e.locales["/index.html"] = std::move(pagina);
    e.al_preparar = [](App&, Ventana& v) { ASSERT_TRUE(v.fijar_decoraciones(false)); };
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, limite_s, buzon, [&](App& a, Ventana& v, std::vector<std::string>& fallos) {
            if (!ventana.volver(v)) {
                ADD_FAILURE() << "the window never came to " << ventana.fisico;
                return a.salir(1);
            }
            mano(a, v, ventana, fallos);
        }));
}

// Clicks of one, two and three presses on the edges of an undecorated window are the edges' from
// the first press to the last release; a double click the page began stays the page's, and the
// page keeps its own double clicks near the edges.
void pulsaciones_en_los_bordes(int escala) {
    Buzon buzon;
    // Tells every press, release and click that reach it, with the text selected then.
    en_los_bordes(
        escala, R"(<!doctype html>
<body style="margin:0;background:#363">
<p style="position:fixed;left:0;top:40px;margin:0;white-space:nowrap;font:16px sans-serif">
Texto seleccionable desde el borde mismo de la ventana</p>
<script>
  const contar = (e) => window.__ARMAZON__.invoke('paso', {tipo: e.type, boton: e.detail,
      x: e.clientX, y: e.clientY, texto: String(window.getSelection())});
  for (const t of ['mousedown', 'mouseup', 'click', 'dblclick']) document.addEventListener(t, contar);
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  window.__ARMAZON__.invoke('listo', {});
</script></body>)",
        180, &buzon,
        [&](App& a, Ventana& v, const VentanaAEscala& ventana, std::vector<std::string>& fallos) {
            const auto& [s, x0, y0, w, h, fisico, bordes] =
                std::tie(ventana.s, ventana.x0, ventana.y0, ventana.w, ventana.h, ventana.fisico,
                         ventana.bordes);
            const auto volver = [&] { return ventana.volver(v); };
            // Presses `veces` times in a row at each point, as quickly as a hand double-clicks.
            const auto clic = [&](int x, int y, int veces, int x2 = -1) {
                std::vector<std::string> orden = {
                    "xdotool", "mousemove", std::to_string(x0 + x), std::to_string(y0 + y),
                    "sleep",   "0.2"};
                for (int i = 0; i < veces; ++i) {
                    if (i == 1 && x2 >= 0) {
                        for (const auto& t : {std::string("mousemove"), std::to_string(x0 + x2),
                                              std::to_string(y0 + y)})
                            orden.push_back(t);
                    }
                    for (const char* t :
                         {"mousedown", "1", "sleep", "0.04", "mouseup", "1", "sleep", "0.06"})
                        orden.emplace_back(t);
                }
                buzon.vaciar();
                EXPECT_TRUE(correr(orden));
            };
            for (const VentanaAEscala::Punto& p : bordes) {
                for (int veces = 1; veces <= 3; ++veces) {
                    clic(p.x, p.y, veces);
                    if (auto r = buzon.esperar([](const Recibido&) { return true; }, 10)) {
                        fallos.push_back(std::string(p.nombre) + ", " + std::to_string(veces) +
                                         " presses: the page got " + r->tipo);
                    }
                    if (!volver()) fallos.push_back(std::string(p.nombre) + ": the window moved");
                }
            }
            // The page's own double click, two pixels off the edge, selects a word; one begun there
            // whose second press lands on the edge, near enough for the same click, is the page's
            // too.
            const int dentro = 3 * s + 2;
            const int y = 48 * s;
            for (const auto& [nombre, segundo] :
                 {std::pair{"a double click inside the left edge", dentro},
                  std::pair{"a double click begun inside and ended on the left edge", 1}}) {
                // Apart from the one before by more than the double-click time, as WebKit counts
                // its presses itself: else the page sees the third and fourth press of one click.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                clic(dentro, y, 2, segundo);
                // The word it selects is read as the double click is told.
                const auto doble = buzon.esperar(
                    [](const Recibido& r) { return r.tipo == "dblclick" && !r.texto.empty(); });
                if (!doble) {
                    fallos.push_back(std::string(nombre) + ": the page saw no double click");
                }
                if (!volver()) fallos.push_back(std::string(nombre) + ": the window moved");
            }
            // A press of the page's a few pixels inside right after a click of one or two presses
            // on an edge, near enough in time and place for GDK's double or triple click, is the
            // page's and begins a click of its own: a press of one, which a press right after it
            // makes the page's double click.
            struct Tras {
                std::string nombre;
                int x;  // the edge's press, from the window's top-left in the screen's pixels
                int y;
                int dx;  // towards the inside
                int dy;
                int dentro;     // how far inside the page's press lands, in logical pixels
                int en_borde;   // the edge's presses before it
                int en_pagina;  // the page's presses
            };
            std::vector<Tras> tras;
            for (const int d : {3, 4, 5, 6}) tras.push_back({"left edge", 1, y, 1, 0, d, 1, 1});
            for (const VentanaAEscala::Punto& p : bordes) {
                const int dx = p.x <= 2 ? 1 : p.x >= w - 3 ? -1 : 0;
                const int dy = p.y <= 2 ? 1 : p.y >= h - 3 ? -1 : 0;
                for (const int veces : {1, 2})
                    tras.push_back({p.nombre, p.x, p.y, dx, dy, 4, veces, 1});
            }
            tras.push_back({"left edge", 1, y, 1, 0, 4, 1, 2});
            tras.push_back({"bottom-right corner", w - 2, h - 2, -1, -1, 4, 1, 2});
            for (const Tras& c : tras) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                buzon.vaciar();
                const int px = c.x + c.dx * c.dentro * s;
                const int py = c.y + c.dy * c.dentro * s;
                std::vector<std::string> orden = {
                    "xdotool", "mousemove", std::to_string(x0 + c.x), std::to_string(y0 + c.y),
                    "sleep",   "0.2"};
                for (int i = 0; i < c.en_borde; ++i)
                    for (const char* t : {"click", "1", "sleep", "0.1"}) orden.emplace_back(t);
                for (const auto& t :
                     {std::string("mousemove"), std::to_string(x0 + px), std::to_string(y0 + py)})
                    orden.push_back(t);
                for (int i = 0; i < c.en_pagina; ++i)
                    for (const char* t : {"click", "1", "sleep", "0.05"}) orden.emplace_back(t);
                EXPECT_TRUE(correr(orden));
                std::ostringstream caso;
                caso << c.en_pagina << " press(es) " << c.dentro << " px inside right after "
                     << c.en_borde << " click(s) on the " << c.nombre;
                // Each of the page's presses, counted from the first.
                for (int n = 1; n <= c.en_pagina; ++n) {
                    const auto r = buzon.esperar([&](const Recibido& q) {
                        return q.tipo == "mousedown" && std::abs(q.x - px / s) <= 1 &&
                               std::abs(q.y - py / s) <= 1 && (n == 1 || q.boton == n);
                    });
                    if (!r) {
                        fallos.push_back(caso.str() + ": press " + std::to_string(n) + " was lost");
                    } else if (r->boton != n) {
                        fallos.push_back(caso.str() + ": the page counted press " +
                                         std::to_string(n) + " as press " +
                                         std::to_string(r->boton) + " of a click");
                    }
                }
                const bool doble =
                    buzon
                        .esperar([](const Recibido& r) { return r.tipo == "dblclick"; },
                                 c.en_pagina == 2 ? 40 : 4)
                        .has_value();
                if (doble != (c.en_pagina == 2)) {
                    fallos.push_back(caso.str() + (doble ? ": the page saw a double click"
                                                         : ": the page saw no double click"));
                }
                if (!volver()) fallos.push_back(caso.str() + ": the window moved");
            }
            // Nothing selected before it: a plain press on a selection drags what it selects.
            EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(x0 + w / 2),
                                std::to_string(y0 + h / 2), "click", "1"}));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            buzon.vaciar();
            EXPECT_TRUE(correr({"xdotool",
                                "mousemove",
                                std::to_string(x0 + 1),
                                std::to_string(y0 + y),
                                "sleep",
                                "0.2",
                                "click",
                                "1",
                                "sleep",
                                "0.1",
                                "mousemove",
                                std::to_string(x0 + 4 * s),
                                std::to_string(y0 + y),
                                "mousedown",
                                "1",
                                "sleep",
                                "0.05",
                                "mousemove",
                                std::to_string(x0 + 100 * s),
                                std::to_string(y0 + y),
                                "sleep",
                                "0.05",
                                "mousemove",
                                std::to_string(x0 + 300 * s),
                                std::to_string(y0 + y),
                                "sleep",
                                "0.05",
                                "mouseup",
                                "1"}));
            if (!buzon.esperar([](const Recibido& r) {
                    return r.tipo == "mouseup" &&
                           r.texto.find("seleccionable") != std::string::npos;
                })) {
                fallos.push_back(
                    "a selection begun 4 px inside right after a click on the left "
                    "edge selected nothing");
            }
            if (!volver()) fallos.push_back("a selection after a click on the edge resized");
            a.salir(0);
        });
}

TEST(GtkGestorBordes, MultiplePressesAtScale1) { pulsaciones_en_los_bordes(1); }
TEST(GtkGestorBordes, MultiplePressesAtScale2) { pulsaciones_en_los_bordes(2); }

// A press on an edge let go about when the edges stop waiting for it to move and ask for the
// resize: either it is a click and the window stays as it was, or it is the window manager's
// resize, ended by that release. The page's next click is the page's.
void soltada_al_fin_de_la_espera(int escala) {
    // How long the press is held, in milliseconds, around the wait.
    const std::vector<int> sostenidas = {230, 240, 250, 260, 270, 280};
    Buzon buzon;
    en_los_bordes(
        escala, R"(<!doctype html>
<body style="margin:0;background:#363">
<script>
  document.addEventListener('mousedown', (e) => window.__ARMAZON__.invoke('paso',
      {tipo: e.type, boton: e.detail, x: e.clientX, y: e.clientY}));
  window.__ARMAZON__.invoke('listo', {});
</script></body>)",
        240, &buzon,
        [&](App& a, Ventana& v, const VentanaAEscala& ventana, std::vector<std::string>& fallos) {
            const auto& [s, x0, y0, w, h, fisico, bordes] =
                std::tie(ventana.s, ventana.x0, ventana.y0, ventana.w, ventana.h, ventana.fisico,
                         ventana.bordes);
            const auto volver = [&] { return ventana.volver(v); };
            for (const VentanaAEscala::Punto& p : bordes) {
                for (const int ms : sostenidas) {
                    buzon.vaciar();
                    const std::string caso =
                        std::string(p.nombre) + " held " + std::to_string(ms) + " ms";
                    EXPECT_TRUE(correr({"xdotool",
                                        "mousemove",
                                        std::to_string(x0 + p.x),
                                        std::to_string(y0 + p.y),
                                        "sleep",
                                        "0.2",
                                        "mousedown",
                                        "1",
                                        "sleep",
                                        std::to_string(ms / 1000.0),
                                        "mouseup",
                                        "1",
                                        "sleep",
                                        "0.3",
                                        "mousemove",
                                        std::to_string(x0 + w / 2),
                                        std::to_string(y0 + h / 2),
                                        "sleep",
                                        "0.2",
                                        "click",
                                        "1"}));
                    if (!buzon.esperar([&](const Recibido& r) {
                            return r.tipo == "mousedown" && r.x == w / 2 / s && r.y == h / 2 / s;
                        })) {
                        fallos.push_back(caso + ": the page's next click was lost");
                    }
                    const auto visto = marco_de(v);
                    if (!visto || !cerca(*visto, fisico)) {
                        std::ostringstream m;
                        m << caso << ": the window is ";
                        if (visto)
                            m << *visto;
                        else
                            m << "gone";
                        fallos.push_back(m.str());
                    }
                    if (!volver()) fallos.push_back(caso + ": the window never came back");
                }
            }
            a.salir(0);
        });
}

TEST(GtkGestorBordes, ReleasedAsTheWaitEndsAtScale1) { soltada_al_fin_de_la_espera(1); }
TEST(GtkGestorBordes, ReleasedAsTheWaitEndsAtScale2) { soltada_al_fin_de_la_espera(2); }

// The quick-access panel's window, with the panel's own rule: it hides when it loses the focus
// (`ocultado` counts the losses that hide it: a loss heard while it is hidden already, as the
// hiding's own may be when the next opening waits for a later task, hides nothing).
void construir_panel(App& a, armazon::TamanoLogico tamano, std::optional<Ventana>& panel,
                     std::atomic<int>& ocultado) {
    armazon::ConstructorVentana b(a, "acceso-rapido", armazon::PaginaLocal{"panel.html"});
    b.titulo("Tirk panel")
        .tamano_interior(tamano.ancho, tamano.alto)
        .redimensionable(true)
        .visible(false)
        .transparente(true)
        .decoraciones(false)
        .siempre_encima(true)
        .enfocada(false)
        .saltar_barra_tareas(true)
        .menu_app(false);
    auto p = b.construir();
    ASSERT_TRUE(p) << p.error();
    p->al_evento([&ocultado](Ventana& ventana, const armazon::EventoVentana& ev) {
        const auto* foco = std::get_if<armazon::evento_ventana::Foco>(&ev);
        if (foco == nullptr || foco->enfocada || !ventana.es_visible().value_or(true)) return;
        ++ocultado;
        EXPECT_TRUE(ventana.ocultar());
    });
    panel = *p;
}

// A main page that tells the case it is ready, and the panel's plain page.
constexpr const char* kPaginaLista = R"(<!doctype html><body style="background:#363"><script>
  window.__ARMAZON__.invoke('listo', {});
</script></body>)";
constexpr const char* kPaginaPanel = R"(<!doctype html><body style="background:#336"></body>)";

// The scene of the panel's cases: the main window at (20, 20), `principal` logical pixels large,
// on `pagina`, and the panel of `tamano` on `pagina_panel`, hidden until the case opens it.
void escena_del_panel(Escenario& e, armazon::TamanoLogico principal, armazon::TamanoLogico tamano,
                      std::optional<Ventana>& panel, std::atomic<int>& ocultado,
                      std::string pagina = kPaginaLista, std::string pagina_panel = kPaginaPanel) {
    e.locales["/index.html"] = std::move(pagina);
    e.locales["/panel.html"] = std::move(pagina_panel);
    e.al_preparar = [principal, tamano, &panel, &ocultado](App& a, Ventana& v) {
        ASSERT_TRUE(v.fijar_tamano_interior(principal));
        ASSERT_TRUE(v.fijar_posicion_logica({20, 20}));
        construir_panel(a, tamano, panel, ocultado);
    };
}

// Opens the panel as every opening does: sized and placed, then shown and focused.
void abrir_panel(Ventana& p, armazon::TamanoLogico tamano, armazon::PosicionLogica sitio) {
    EXPECT_TRUE(p.fijar_tamano_interior(tamano));
    EXPECT_TRUE(p.fijar_posicion_logica(sitio));
    EXPECT_TRUE(p.mostrar());
    EXPECT_TRUE(p.enfocar());
}

// The quick-access panel's window, with the panel's own rule: it hides when it loses the focus,
// and every opening sizes and places it before it is shown. A press on its edges resizes it and
// leaves it open; a click on another window hides it; the next opening puts it back where the
// opening asks, whatever the user did to it.
void panel(int escala) {
    if (!a_escala(escala)) GTEST_SKIP() << "the display is open already; run this case alone";
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 200};
    const int s = escala;
    const Marco kAbierto{
        {static_cast<std::int32_t>(kSitio.x) * s, static_cast<std::int32_t>(kSitio.y) * s},
        {static_cast<std::uint32_t>(kTamano.ancho) * s,
         static_cast<std::uint32_t>(kTamano.alto) * s}};
    const int w = static_cast<int>(kAbierto.tamano.ancho);
    const int h = static_cast<int>(kAbierto.tamano.alto);
    struct Arrastre {
        const char* nombre;
        int x;  // where the press lands, from the panel's top-left in the screen's pixels
        int y;
        int dx;
        int dy;
    };
    const int d = 20 * s;
    const std::vector<Arrastre> arrastres = {
        {"right edge", w - 2, h / 2, d, 0},      {"left edge", 1, h / 2, -d, 0},
        {"top edge", w / 2, 1, 0, -d},           {"bottom edge", w / 2, h - 2, 0, d},
        {"top-left corner", 1, 1, -d, -d},       {"top-right corner", w - 2, 1, d, -d},
        {"bottom-left corner", 1, h - 2, -d, d}, {"bottom-right corner", w - 2, h - 2, d, d},
    };

    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {200, 150}, kTamano, panel, ocultado);
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, 180, nullptr, [&](App& a, Ventana& /*v*/, std::vector<std::string>& fallos) {
            if (!panel) return a.salir(1);
            Ventana& p = *panel;
            const auto abrir = [&] {
                abrir_panel(p, kTamano, kSitio);
                const auto visto = esperar_marco(p, kAbierto);
                if (!visto || !cerca(*visto, kAbierto)) {
                    std::ostringstream o;
                    o << "opened at ";
                    if (visto)
                        o << *visto;
                    else
                        o << "nothing";
                    return o.str();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return std::string();
            };
            const auto visible = [&] { return p.es_visible().value_or(false); };
            // Hidden, and the loss of the focus that comes of it heard before it opens again.
            const auto cerrar = [&] {
                EXPECT_TRUE(p.ocultar());
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            };
            if (auto r = abrir(); !r.empty()) {
                ADD_FAILURE() << "the panel was never " << kAbierto << ": " << r;
                return a.salir(1);
            }
            for (const Arrastre& c : arrastres) {
                ocultado = 0;
                const int x = kAbierto.posicion.x + c.x;
                const int y = kAbierto.posicion.y + c.y;
                std::vector<std::string> orden = {
                    "xdotool", "mousemove", std::to_string(x), std::to_string(y),
                    "sleep",   "0.1",       "mousedown",       "1",
                    "sleep",   "0.25"};
                for (int paso = 1; paso <= 4; ++paso) {
                    for (const auto& t :
                         {std::string("mousemove"), std::to_string(x + c.dx * paso / 4),
                          std::to_string(y + c.dy * paso / 4), std::string("sleep"),
                          std::string("0.03")})
                        orden.push_back(t);
                }
                for (const char* t : {"sleep", "0.1", "mouseup", "1", "sleep", "0.3"})
                    orden.emplace_back(t);
                EXPECT_TRUE(correr(orden)) << c.nombre;
                const auto m = marco_de(p);
                if (ocultado != 0 || !visible()) {
                    fallos.push_back(std::string(c.nombre) + ": a press hid the panel");
                } else if (!m || cerca(*m, kAbierto)) {
                    fallos.push_back(std::string(c.nombre) + ": the panel was not resized");
                }
                cerrar();
                if (auto r = abrir(); !r.empty()) {
                    fallos.push_back(std::string(c.nombre) + ", reopened: " + r);
                }
            }
            // Moved by the user through its page, which asks for the drag on a press: the panel
            // stays open, and the next opening puts it back.
            {
                ocultado = 0;
                const int x = kAbierto.posicion.x + w / 2;
                const int y = kAbierto.posicion.y + h / 2;
                EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(x), std::to_string(y),
                                    "sleep", "0.1", "mousedown", "1", "sleep", "0.2"}));
                EXPECT_TRUE(p.pedir(armazon::peticion::EmpezarArrastre{}));
                EXPECT_TRUE(
                    correr({"xdotool", "sleep", "0.2", "mousemove", std::to_string(x - 30 * s),
                            std::to_string(y - 30 * s), "sleep", "0.1", "mousemove",
                            std::to_string(x - 60 * s), std::to_string(y - 50 * s), "sleep", "0.2",
                            "mouseup", "1", "sleep", "0.3"}));
                if (ocultado != 0 || !visible()) fallos.push_back("moving the panel hid it");
                const auto m = marco_de(p);
                if (!m || cerca(*m, kAbierto)) fallos.push_back("the panel was not moved");
                cerrar();
                if (auto r = abrir(); !r.empty()) fallos.push_back("moved, then reopened: " + r);
            }
            // A click on the main window is the user leaving the panel.
            ocultado = 0;
            EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(60 * s),
                                std::to_string(60 * s), "click", "1", "sleep", "0.5"}));
            if (ocultado == 0 || visible()) {
                fallos.push_back("a click on another window left the panel open");
            }
            a.salir(0);
        }));
}

TEST(GtkGestorBordes, PanelAtScale1) { panel(1); }
TEST(GtkGestorBordes, PanelAtScale2) { panel(2); }

// The edges' cursor as the X server shows it, whatever the page showed before the pointer came
// there: from the page's own area, from a control of the page under its overlay scrollbar, and
// from the scrollbar itself; and the page's again once the pointer leaves the edge.
void cursor_de_los_bordes(int escala) {
    // Logical pixels, the pointer's points among them; the pointer moves in the screen's own.
    constexpr Marco kInicio = VentanaAEscala::kInicio;
    const int s = escala;
    const int w = static_cast<int>(kInicio.tamano.ancho);
    const int h = static_cast<int>(kInicio.tamano.alto);
    // A long page, so that its overlay scrollbar shows, with a control at its bottom-right corner
    // under the scrollbar; the page's own cursor elsewhere is a crosshair, the control's an arrow.
    en_los_bordes(
        escala, R"(<!doctype html>
<body style="margin:0;height:5000px;background:#363;cursor:crosshair">
<button style="position:fixed;right:0;bottom:0;width:80px;height:50px;cursor:default">Enviar</button>
<script>
  window.__ARMAZON__.invoke('listo', {});
</script></body>)",
        180, nullptr,
        [&](App& a, Ventana& /*v*/, const VentanaAEscala& /*ventana*/,
            std::vector<std::string>& fallos) {
            // Moves the pointer through the points given, from the window's top-left, in steps as
            // a hand does, and reads the cursor where it ends.
            const auto llevar = [&](std::vector<std::pair<int, int>> puntos) {
                std::vector<std::string> orden = {"xdotool"};
                for (const auto& [x, y] : puntos) {
                    for (const auto& t :
                         {std::string("mousemove"), std::to_string((kInicio.posicion.x + x) * s),
                          std::to_string((kInicio.posicion.y + y) * s), std::string("sleep"),
                          std::string("0.05")})
                        orden.push_back(t);
                }
                for (const char* t : {"sleep", "0.4"}) orden.emplace_back(t);
                EXPECT_TRUE(correr(orden));
                return cursor_en_pantalla().value_or(CursorX{"?"});
            };
            // The page's own cursors, once the page has shown them: its first takes a while.
            const auto pagina = llevar({{w / 2, h / 2}});
            auto control = llevar({{w - 40, h - 25}});
            for (int i = 0; i < 20 && control == pagina; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                control = cursor_en_pantalla().value_or(CursorX{"?"});
            }
            if (control == pagina)
                ADD_FAILURE() << "the control's cursor is the page's: " << pagina;
            struct Caso {
                const char* nombre;
                const char* cursor;  // the edge's, by the name it is loaded by
                std::vector<std::pair<int, int>> camino;
            };
            const std::vector<Caso> casos = {
                {"bottom-right corner", "se-resize", {{w - 6, h - 6}, {w - 2, h - 2}}},
                {"bottom edge", "s-resize", {{w - 30, h - 6}, {w - 30, h - 2}}},
                {"right edge", "e-resize", {{w - 6, h - 30}, {w - 2, h - 30}}},
            };
            for (const Caso& c : casos) {
                // The edge's cursor as it shows coming from the page's own area.
                llevar({{w / 2, h / 2}});
                std::vector<std::pair<int, int>> directo = {{w / 2, h / 2}, c.camino.back()};
                const auto borde = llevar(directo);
                if (borde.nombre != c.cursor) {
                    std::ostringstream m;
                    m << c.nombre << " from the page's middle: " << borde;
                    fallos.push_back(m.str());
                    continue;
                }
                // Each way ends on the edge; one that leaves the window past the edge comes back
                // straight onto it, as a quick hand overshoots.
                struct Origen {
                    const char* nombre;
                    std::vector<std::pair<int, int>> antes;
                    bool fuera;
                };
                const std::vector<Origen> origenes = {
                    {"the control under the scrollbar", {{w - 40, h - 25}}, false},
                    {"the scrollbar over the control", {{w - 5, h - 25}}, false},
                    {"the scrollbar", {{w - 5, h / 2}}, false},
                    {"the control, past the edge and back",
                     {{w - 40, h - 25}, {w + 12, h + 12}},
                     true},
                    {"the page's middle, past the edge and back", {{w + 12, h + 12}}, true},
                };
                for (const Origen& o : origenes) {
                    std::vector<std::pair<int, int>> camino = {{w / 2, h / 2}};
                    camino.insert(camino.end(), o.antes.begin(), o.antes.end());
                    if (o.fuera) {
                        camino.push_back(c.camino.back());
                    } else {
                        camino.insert(camino.end(), c.camino.begin(), c.camino.end());
                    }
                    const auto llegado = llevar(camino);
                    if (!(llegado == borde)) {
                        std::ostringstream m;
                        m << c.nombre << " from " << o.nombre << ": " << llegado << ", not "
                          << borde;
                        fallos.push_back(m.str());
                    }
                    // Back on the control, the page's arrow.
                    const auto de_vuelta = llevar({{w - 40, h - 25}});
                    if (!(de_vuelta == control)) {
                        std::ostringstream m;
                        m << c.nombre << " from " << o.nombre << ", then the control: " << de_vuelta
                          << ", not " << control;
                        fallos.push_back(m.str());
                    }
                }
            }
            a.salir(0);
        });
}

TEST(GtkGestorBordes, EdgeCursorAtScale1) { cursor_de_los_bordes(1); }
TEST(GtkGestorBordes, EdgeCursorAtScale2) { cursor_de_los_bordes(2); }

// The panel hidden and opened again at once, as two quick presses of the shortcut or clicks on
// the tray icon do: the loss of the focus that its hiding brings reaches the program after the
// panel is shown again, and is no loss of the new showing. A click elsewhere still hides it.
TEST(GtkGestorBordes, APanelOpenedAgainAtOnceStaysOpen) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 200};
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {200, 150}, kTamano, panel, ocultado);
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, 120, nullptr, [&](App& a, Ventana& /*v*/, std::vector<std::string>& fallos) {
            if (!panel) return a.salir(1);
            Ventana& p = *panel;
            const auto abrir = [&] { abrir_panel(p, kTamano, kSitio); };
            const auto enfocado = [&] {
                for (int i = 0; i < 100; ++i) {
                    if (p.es_visible().value_or(false) && p.esta_enfocada().value_or(false))
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                return false;
            };
            struct Caso {
                const char* nombre;
                bool de_una_vez;  // in one turn of the main loop, or in two tasks one after the
                                  // other
            };
            for (const Caso& c : {Caso{"hidden and opened in one turn of the main loop", true},
                                  Caso{"hidden, then opened by the next task", false}}) {
                for (int vez = 0; vez < 4; ++vez) {
                    abrir();
                    if (!enfocado()) {
                        fallos.push_back(std::string(c.nombre) + ": the panel never had the focus");
                        break;
                    }
                    ocultado = 0;
                    if (c.de_una_vez) {
                        EXPECT_TRUE(a.en_hilo_principal_y_esperar([&] {
                            EXPECT_TRUE(p.ocultar());
                            abrir();
                        }));
                    } else {
                        EXPECT_TRUE(p.ocultar());
                        abrir();
                    }
                    // What the server says of the hiding and of the new showing has come by then.
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    if (ocultado != 0 || !p.es_visible().value_or(false)) {
                        fallos.push_back(std::string(c.nombre) + ": the loss of the focus of the " +
                                         "hiding hid the panel opened again");
                        break;
                    }
                    if (!enfocado()) {
                        fallos.push_back(std::string(c.nombre) +
                                         ": opened again without the focus");
                        break;
                    }
                }
            }
            abrir();
            if (!enfocado()) fallos.push_back("the panel never had the focus");
            ocultado = 0;
            EXPECT_TRUE(correr({"xdotool", "mousemove", "60", "60", "click", "1", "sleep", "0.5"}));
            if (ocultado == 0 || p.es_visible().value_or(true)) {
                fallos.push_back("a click on another window left the panel open");
            }
            a.salir(0);
        }));
}

// The keys of the global shortcut as a hand presses them: Control and Alt in either order, then Z,
// held a while or let go at once, and let go in any order.
struct Teclas {
    std::vector<std::string> pulsadas;
    std::vector<std::string> soltadas;
    bool sostenidas;
};

std::ostream& operator<<(std::ostream& o, const Teclas& t) {
    for (const auto& k : t.pulsadas) o << k << " ";
    o << (t.sostenidas ? "held, up " : "at once, up ");
    for (const auto& k : t.soltadas) o << k << " ";
    return o;
}

std::vector<Teclas> maneras_de_pulsar() {
    std::vector<std::string> soltadas = {"alt", "ctrl", "z"};
    std::vector<Teclas> r;
    do {
        for (const bool sostenidas : {true, false}) {
            r.push_back({r.size() % 2 == 0 ? std::vector<std::string>{"ctrl", "alt", "z"}
                                           : std::vector<std::string>{"alt", "ctrl", "z"},
                         soltadas, sostenidas});
        }
    } while (std::next_permutation(soltadas.begin(), soltadas.end()));
    return r;
}

bool pulsar_atajo(const Teclas& t) {
    std::vector<std::string> orden = {"xdotool"};
    for (const auto& k : t.pulsadas) orden.insert(orden.end(), {"keydown", k});
    if (t.sostenidas) orden.insert(orden.end(), {"sleep", "0.3"});
    for (const auto& k : t.soltadas) orden.insert(orden.end(), {"keyup", k});
    return correr(orden).has_value();
}

// The window X has given the focus, as xdotool names windows; empty for none.
std::string ventana_activa() {
    auto id = correr({"xdotool", "getactivewindow"});
    if (!id) return {};
    return id->substr(0, id->find('\n'));
}

// Waits a while for the window to appear, never for good: a window GTK has not realized yet has
// none on the server, and a case left waiting would outlive its scenario's time limit.
std::string ventana_llamada(const std::string& titulo) {
    auto id =
        correr({"timeout", "10", "xdotool", "search", "--sync", "--name", "^" + titulo + "$"});
    if (!id) return {};
    return id->substr(0, id->find('\n'));
}

// Tries of hasta for what the shortcut brings about: the key grab's answer, then the window
// manager's activation, both slow under a loaded machine's sanitizers.
constexpr int kPlazoAtajo = 200;

bool hasta(const std::function<bool()>& cumplido, int intentos = 60) {
    for (int i = 0; i < intentos; ++i) {
        if (cumplido()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cumplido();
}

// Opens the panel and waits for its focus: false, with the panel hidden again, when it never came.
bool abrir_panel_enfocado(Ventana& p, armazon::TamanoLogico tamano, armazon::PosicionLogica sitio) {
    abrir_panel(p, tamano, sitio);
    if (hasta([&] { return p.esta_enfocada().value_or(false); }, kPlazoAtajo)) return true;
    (void)p.ocultar();
    return false;
}

// How the user leaves a window: a click on another program's window, Alt+Tab, or another
// program's menu, which takes the keyboard without moving X's focus.
enum class Salida { Clic, AltTab, Menu };

const char* nombre_de(Salida s) {
    switch (s) {
        case Salida::Clic:
            return "a click on another program's window";
        case Salida::AltTab:
            return "Alt+Tab";
        case Salida::Menu:
            return "another program's menu";
    }
    return "";
}

constexpr int kOtroX = 900;
constexpr int kOtroY = 60;

bool salir(Salida s, OtroPrograma& otro) {
    switch (s) {
        case Salida::Clic:
            return correr({"xdotool", "mousemove", std::to_string(kOtroX + 100),
                           std::to_string(kOtroY + 80), "click", "1"})
                .has_value();
        case Salida::AltTab:
            // The hand rests on the other program: xfwm4 keeps the keyboard after its switcher
            // closes until the pointer enters a window, and the switcher shows at the screen's
            // centre, where a panel dragged far away leaves the pointer over the bare desktop once
            // it hides. Every later key, the shortcut's too, would go to xfwm4.
            return correr({"xdotool", "mousemove", std::to_string(kOtroX + 150),
                           std::to_string(kOtroY + 100), "key", "alt+Tab"})
                .has_value();
        case Salida::Menu:
            return otro.menu(kOtroX + 20, kOtroY + 20, 800);
    }
    return false;
}

// The page tells each focus and blur it hears, with what the document says then.
constexpr const char* kPaginaDelFoco = R"(<!doctype html><body style="background:#363"><script>
  const decir = (tipo) => window.__ARMAZON__.invoke('paso', {tipo, texto: String(document.hasFocus())});
  window.addEventListener('focus', () => decir('focus'));
  window.addEventListener('blur', () => decir('blur'));
  window.__ARMAZON__.invoke('listo', {});
</script></body>)";

// The quick-access panel toggled by the global shortcut, or, without it, the main window brought
// to the front, whichever way the shortcut's keys are held and let go: the window is told it has
// the focus X gave it, and told it lost it when the user leaves for another program, while a move
// of the panel by the window manager's own binding (Alt with a drag) leaves it open.
void foco_tras_el_atajo(bool con_panel) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    Escenario e;
    e.locales["/index.html"] = kPaginaDelFoco;
    e.locales["/panel.html"] = R"(<!doctype html><body style="background:#336"></body>)";
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    e.atajo = "Control+Alt+Z";
    e.al_atajo = [&](App& a) {
        if (con_panel) {
            if (!panel) return;
            if (panel->es_visible().value_or(false)) {
                EXPECT_TRUE(panel->ocultar());
                return;
            }
            abrir_panel(*panel, kTamano, kSitio);
            return;
        }
        auto v = a.ventana("prueba");
        if (!v) return;
        EXPECT_TRUE(v->desminimizar());
        EXPECT_TRUE(v->mostrar());
        EXPECT_TRUE(v->enfocar());
    };
    e.al_preparar = [&](App& a, Ventana& v) {
        ASSERT_TRUE(v.fijar_tamano_interior({300, 200}));
        ASSERT_TRUE(v.fijar_posicion_logica({20, 20}));
        if (con_panel) construir_panel(a, kTamano, panel, ocultado);
    };
    Buzon buzon;
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, 240, &buzon, [&](App& a, Ventana& v, std::vector<std::string>& fallos) {
            OtroPrograma otro(kOtroX, kOtroY, 300, 200);
            const std::string otra = otro.ventana();
            const std::string principal = ventana_llamada("Tirk prueba");
            if (otra.empty() || principal.empty()) {
                ADD_FAILURE() << "no other program's window, or no main window";
                return a.salir(1);
            }
            // Asked again while it does not come: on a loaded machine a window of ours that xfwm4
            // activated just before answers xfwm4's offer of the focus late, with xfwm4's own
            // timestamp, and takes the X focus back from the other program.
            const auto al_frente = [&](const std::string& id) {
                for (int intento = 0; intento < 3; ++intento) {
                    (void)correr({"timeout", "5", "xdotool", "windowactivate", "--sync", id});
                    if (hasta([&] { return ventana_activa() == id; }, 20)) return true;
                }
                return false;
            };
            const auto maneras = maneras_de_pulsar();
            const Salida salidas[] = {Salida::Clic, Salida::AltTab, Salida::Menu};
            for (std::size_t i = 0; i < maneras.size(); ++i) {
                const Teclas& t = maneras[i];
                const Salida s = salidas[i % 3];
                std::ostringstream caso;
                caso << t << "then " << nombre_de(s);
                if (!al_frente(otra)) {
                    fallos.push_back(caso.str() + ": the other program never had the focus");
                    continue;
                }
                if (!con_panel) {
                    // The page heard the focus go before the shortcut brings the window back.
                    hasta([&] { return !v.esta_enfocada().value_or(true); });
                    buzon.vaciar();
                    // A loaded machine may take seconds to answer the grab: the wait ends as
                    // soon as the window is active.
                    if (!pulsar_atajo(t) ||
                        !hasta([&] { return ventana_activa() == principal; }, kPlazoAtajo)) {
                        fallos.push_back(caso.str() + ": the shortcut never brought the window");
                        continue;
                    }
                    const auto foco = buzon.esperar(
                        [](const Recibido& r) { return r.tipo == "focus" && r.texto == "true"; });
                    if (!foco || !v.esta_enfocada().value_or(false)) {
                        fallos.push_back(caso.str() + ": the main window has X's focus, and its " +
                                         (foco ? "window" : "page") + " does not know it");
                        continue;
                    }
                    // Pressed again while the window has the focus, the shortcut's keys take
                    // nothing from it, however they are held and let go.
                    buzon.vaciar();
                    if (!pulsar_atajo(t)) fallos.push_back(caso.str() + ": no second press");
                    if (buzon.esperar([](const Recibido& r) { return r.tipo == "blur"; }, 16) ||
                        !v.esta_enfocada().value_or(false)) {
                        fallos.push_back(caso.str() +
                                         ": pressed on the focused window, the shortcut took its "
                                         "focus");
                    }
                    buzon.vaciar();
                    if (!salir(s, otro)) fallos.push_back(caso.str() + ": could not leave");
                    if (!buzon.esperar([](const Recibido& r) { return r.tipo == "blur"; })) {
                        fallos.push_back(caso.str() + ": the page never heard the user leave");
                    }
                    continue;
                }
                Ventana& p = *panel;
                const std::string antes = ventana_activa();
                ocultado = 0;
                if (!pulsar_atajo(t) ||
                    !hasta(
                        [&] {
                            return p.es_visible().value_or(false) && ventana_activa() != antes &&
                                   ventana_activa() == ventana_llamada("Tirk panel");
                        },
                        kPlazoAtajo)) {
                    fallos.push_back(caso.str() + ": the shortcut never opened the panel");
                    (void)p.ocultar();
                    continue;
                }
                if (!hasta([&] { return p.esta_enfocada().value_or(false); }, 20)) {
                    fallos.push_back(caso.str() + ": the panel has X's focus and does not know it");
                }
                // Most times the user moves it first by the window manager's own binding (Alt with
                // a drag), whose first step lands near the press or far outside the panel.
                if (i % 4 != 2) {
                    const int x = static_cast<int>(kSitio.x) + 130;
                    const int y = static_cast<int>(kSitio.y) + 120;
                    const int paso = i % 4 == 0 ? 200 : 20;
                    EXPECT_TRUE(correr({"xdotool",
                                        "mousemove",
                                        std::to_string(x),
                                        std::to_string(y),
                                        "keydown",
                                        "alt",
                                        "mousedown",
                                        "1",
                                        "sleep",
                                        "0.2",
                                        "mousemove",
                                        std::to_string(x + paso),
                                        std::to_string(y + 10),
                                        "sleep",
                                        "0.1",
                                        "mousemove",
                                        std::to_string(x + paso + 30),
                                        std::to_string(y + 30),
                                        "sleep",
                                        "0.1",
                                        "mouseup",
                                        "1",
                                        "keyup",
                                        "alt",
                                        "sleep",
                                        "0.4"}));
                    if (ocultado != 0 || !p.es_visible().value_or(false)) {
                        fallos.push_back(caso.str() + ": moving the panel with Alt, " +
                                         (i % 4 == 0 ? "far" : "near") +
                                         " at its first step, hid it");
                        continue;
                    }
                }
                if (!salir(s, otro)) fallos.push_back(caso.str() + ": could not leave");
                if (!hasta([&] { return ocultado != 0 && !p.es_visible().value_or(true); })) {
                    fallos.push_back(caso.str() + ": the panel stayed open");
                    (void)p.ocultar();
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            }
            a.salir(0);
        }));
}

TEST(GtkGestorFoco, ThePanelOpenedByTheShortcutHidesWhenTheUserLeavesIt) {
    foco_tras_el_atajo(true);
}

TEST(GtkGestorFoco, TheMainWindowBroughtByTheShortcutTellsItsPageItHasTheFocus) {
    foco_tras_el_atajo(false);
}

// Activates the main window (`principal`, as xdotool names it) and waits until its page heard the
// focus, with the page's records emptied then: false when the window never had the focus.
bool activar_principal(const std::string& principal, Ventana& v, Buzon& buzon) {
    (void)correr({"xdotool", "windowactivate", "--sync", principal});
    if (!hasta([&] { return v.esta_enfocada().value_or(false); }, kPlazoAtajo)) return false;
    (void)buzon.esperar([](const Recibido& r) { return r.tipo == "focus"; });
    buzon.vaciar();
    return true;
}

// The opening of the cases that leave the program's windows for another one: the panel's scene
// set up, another program's window on screen, and the case run with both; it ends the program
// when the case is done.
using ManoJuntoAOtro = std::function<void(App&, Ventana& v, Ventana& panel, OtroPrograma& otro,
                                          std::vector<std::string>& fallos)>;
void junto_a_otro(Escenario& e, std::optional<Ventana>& panel, int limite_s, Buzon* buzon,
                  const ManoJuntoAOtro& mano) {
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, limite_s, buzon, [&](App& a, Ventana& v, std::vector<std::string>& fallos) {
            OtroPrograma otro(kOtroX, kOtroY, 300, 200);
            if (otro.ventana().empty() || !panel) {
                ADD_FAILURE() << "no other program or no panel";
                return a.salir(1);
            }
            mano(a, v, *panel, otro, fallos);
            a.salir(0);
        }));
}

// A screen locker takes the focus of the window the user was on for the whole lock, whether it
// grabs the pointer and the keyboard on the root window (i3lock, slock and xss-lock setups) or on
// a window of its own over the screen (xtrlock): the main window's page hears the blur, its
// document has no focus, and the focus comes back at the unlock; the quick-access panel hides.
TEST(GtkGestorFoco, AScreenLockerTakesTheFocusForTheWholeLock) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    constexpr int kBloqueoMs = 4000;
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {300, 200}, kTamano, panel, ocultado, kPaginaDelFoco);
    Buzon buzon;
    junto_a_otro(
        e, panel, 240, &buzon,
        [&](App&, Ventana& v, Ventana& p, OtroPrograma& otro, std::vector<std::string>& fallos) {
            const std::string principal = ventana_llamada("Tirk prueba");
            if (principal.empty()) {
                ADD_FAILURE() << "no main window";
                return;
            }
            struct Cerrojo {
                const char* nombre;
                std::function<bool()> bloquear;  // for kBloqueoMs
            };
            const std::vector<Cerrojo> cerrojos = {
                {"a grab on the root window", [&] { return otro.bloquear(true, kBloqueoMs); }},
                {"i3lock",
                 [&] {
                     // Ended by the test: it unlocks only for a password.
                     (void)correr({"timeout", std::to_string(kBloqueoMs / 1000), "i3lock", "-n"});
                     return true;
                 }},
                {"a grab on a window of its own", [&] { return otro.bloquear(false, kBloqueoMs); }},
            };
            // The locker runs in a thread of its own, as the user's screen is locked meanwhile.
            const auto con_bloqueo = [&](const Cerrojo& c, const std::function<void()>& durante) {
                std::atomic<bool> tomado{false};
                std::thread cerrojo([&] { tomado = c.bloquear(); });
                durante();
                cerrojo.join();
                if (!tomado) fallos.push_back(std::string(c.nombre) + ": never locked");
            };
            for (const Cerrojo& c : cerrojos) {
                const std::string nombre = c.nombre;
                if (!activar_principal(principal, v, buzon)) {
                    fallos.push_back(nombre + ": the main window never had the focus");
                    continue;
                }
                con_bloqueo(c, [&] {
                    const auto blur =
                        buzon.esperar([](const Recibido& r) { return r.tipo == "blur"; });
                    if (!blur || blur->texto != "false" || v.esta_enfocada().value_or(true)) {
                        fallos.push_back(nombre + ": the main window kept the focus through the " +
                                         "lock" +
                                         (blur ? ", its document has it: " + blur->texto : ""));
                    }
                    buzon.vaciar();
                });
                const auto foco = buzon.esperar(
                    [](const Recibido& r) { return r.tipo == "focus" && r.texto == "true"; }, 100);
                if (!foco || !v.esta_enfocada().value_or(false))
                    fallos.push_back(nombre + ": the focus never came back at the unlock");

                if (!abrir_panel_enfocado(p, kTamano, kSitio)) {
                    fallos.push_back(nombre + ": the panel never had the focus");
                    continue;
                }
                ocultado = 0;
                con_bloqueo(c, [&] {
                    if (!hasta([&] { return ocultado != 0 && !p.es_visible().value_or(true); })) {
                        fallos.push_back(nombre + ": the panel stayed open through the lock");
                    }
                });
                (void)p.ocultar();
            }
        });
}

// Another program that runs beside the case until it ends (a hot-key daemon), ended by its
// process id.
class Demonio {
  public:
    explicit Demonio(std::vector<std::string> argv) {
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        if (posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = -1;
    }
    ~Demonio() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int estado = 0;
        ::waitpid(pid_, &estado, 0);
    }
    Demonio(const Demonio&) = delete;
    Demonio& operator=(const Demonio&) = delete;
    [[nodiscard]] bool vivo() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Another program's hot key takes the keyboard for its press alone and leaves the user where
// they were: xbindkeys' volume key, a key another client holds on the root window and the window
// manager's own binding, tapped or held past the keyboard's repeat delay, neither blur the main
// window's page nor hide the quick-access panel.
TEST(GtkGestorFoco, AnotherProgramsHotKeyLeavesTheFocusWhereItIs) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {300, 200}, kTamano, panel, ocultado, kPaginaDelFoco);
    const std::filesystem::path rc = std::filesystem::temp_directory_path() /
                                     ("tirk-xbindkeys-" + std::to_string(::getpid()) + ".rc");
    std::ofstream(rc) << "\"true\"\n  XF86AudioRaiseVolume\n";
    Buzon buzon;
    junto_a_otro(
        e, panel, 240, &buzon,
        [&](App&, Ventana& v, Ventana& p, OtroPrograma& otro, std::vector<std::string>& fallos) {
            const std::string principal = ventana_llamada("Tirk prueba");
            Demonio xbindkeys({"xbindkeys", "-n", "-f", rc.string()});
            if (principal.empty() || !xbindkeys.vivo() ||
                !otro.atar_tecla("XF86AudioLowerVolume") ||
                !hasta([] { return tecla_atada("XF86AudioRaiseVolume"); }, kPlazoAtajo)) {
                ADD_FAILURE() << "no main window or no hot keys";
                return;
            }
            struct Tecla {
                const char* nombre;
                const char* tecla;
            };
            struct Toque {
                const char* nombre;
                std::vector<std::string> orden;  // of xdotool, each step but sleep on the key
            };
            std::vector<Tecla> teclas = {{"xbindkeys' volume key", "XF86AudioRaiseVolume"},
                                         {"a key held on the root window", "XF86AudioLowerVolume"}};
            // Openbox's own binding of Super+F1 goes to the first desktop, where the case is.
            const char* gestor = std::getenv("TIRK_GESTOR");
            if (gestor == nullptr || std::string_view(gestor) == "openbox")
                teclas.push_back({"openbox's own binding", "super+F1"});
            for (const Tecla& t : teclas) {
                for (const Toque& m :
                     {Toque{"tapped", {"key"}}, Toque{"held a second", {"keydown", "sleep"}}}) {
                    const std::string caso = std::string(t.nombre) + ", " + m.nombre;
                    std::vector<std::string> orden = {"xdotool"};
                    for (const auto& paso : m.orden) {
                        orden.push_back(paso);
                        orden.push_back(paso == "sleep" ? "1" : t.tecla);
                    }
                    if (m.orden.size() > 1) orden.insert(orden.end(), {"keyup", t.tecla});

                    if (!activar_principal(principal, v, buzon)) {
                        fallos.push_back(caso + ": the main window never had the focus");
                        continue;
                    }
                    EXPECT_TRUE(correr(orden)) << caso;
                    if (buzon.esperar([](const Recibido& r) { return r.tipo == "blur"; }, 16) ||
                        !v.esta_enfocada().value_or(false))
                        fallos.push_back(caso + ": the main window's page heard a blur");

                    if (!abrir_panel_enfocado(p, kTamano, kSitio)) {
                        fallos.push_back(caso + ": the panel never had the focus");
                        continue;
                    }
                    ocultado = 0;
                    EXPECT_TRUE(correr(orden)) << caso;
                    if (hasta([&] { return ocultado != 0 || !p.es_visible().value_or(true); }, 16))
                        fallos.push_back(caso + ": the panel hid");
                    (void)p.ocultar();
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
            }
        });
    std::filesystem::remove(rc);
}

// A window shown and focused while a screen locker holds the keyboard, as a link opened under the
// lock shows the main window, has no focus for the user until the unlock: its page hears no focus
// and its document has none, and the quick-access panel opened then does not take itself for
// focused.
TEST(GtkGestorFoco, AWindowShownUnderTheLockHasTheFocusOnlyAtTheUnlock) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    constexpr int kBloqueoS = 4;
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {300, 200}, kTamano, panel, ocultado, kPaginaDelFoco);
    Buzon buzon;
    junto_a_otro(
        e, panel, 240, &buzon,
        [&](App&, Ventana& v, Ventana& p, OtroPrograma& otro, std::vector<std::string>& fallos) {
            const std::string otra = otro.ventana();
            for (const bool con_panel : {false, true}) {
                const std::string caso = con_panel ? "the panel" : "the main window";
                (void)correr({"xdotool", "windowactivate", "--sync", otra});
                if (!hasta([&] { return !v.esta_enfocada().value_or(true); }, kPlazoAtajo)) {
                    fallos.push_back(caso + ": the main window kept the focus");
                    continue;
                }
                buzon.vaciar();
                std::atomic<bool> bloqueado{false};
                std::thread cerrojo([&] {
                    // Ended by the test: it unlocks only for a password.
                    (void)correr({"timeout", std::to_string(kBloqueoS), "i3lock", "-n"});
                });
                if (hasta([] { return teclado_tomado(); }, kPlazoAtajo)) {
                    bloqueado = true;
                    if (con_panel) {
                        abrir_panel(p, kTamano, kSitio);
                    } else {
                        EXPECT_TRUE(v.mostrar());
                        EXPECT_TRUE(v.enfocar());
                    }
                    Ventana& w = con_panel ? p : v;
                    if (hasta([&] { return w.esta_enfocada().value_or(false); }, 30))
                        fallos.push_back(caso + ": shown under the lock, it has the focus");
                    if (auto f =
                            buzon.esperar([](const Recibido& r) { return r.tipo == "focus"; }, 0))
                        fallos.push_back(caso + ": the page heard a focus under the lock, " +
                                         "its document has it: " + f->texto);
                }
                cerrojo.join();
                if (!bloqueado) {
                    fallos.push_back(caso + ": never locked");
                    continue;
                }
                Ventana& w = con_panel ? p : v;
                if (!hasta([&] { return w.esta_enfocada().value_or(false); }, kPlazoAtajo))
                    fallos.push_back(caso + ": the focus never came at the unlock");
                (void)p.ocultar();
            }
        });
}

// The shortcut held past the keyboard's repeat delay is one press: it opens the panel once, and
// held again it hides it once.
TEST(GtkGestorFoco, TheShortcutHeldDownTogglesThePanelOnce) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    std::atomic<int> pulsaciones{0};
    escena_del_panel(e, {300, 200}, kTamano, panel, ocultado);
    e.atajo = "Control+Alt+Z";
    e.al_atajo = [&](App&) {
        ++pulsaciones;
        if (!panel) return;
        if (panel->es_visible().value_or(false)) {
            EXPECT_TRUE(panel->ocultar());
            return;
        }
        abrir_panel(*panel, kTamano, kSitio);
    };
    ASSERT_NO_FATAL_FAILURE(
        con_mano(e, 120, nullptr, [&](App& a, Ventana& /*v*/, std::vector<std::string>& fallos) {
            if (!panel) return a.salir(1);
            Ventana& p = *panel;
            const auto sostener = [] {
                return correr({"xdotool", "keydown", "ctrl", "keydown", "alt", "keydown", "z",
                               "sleep", "1", "keyup", "z", "keyup", "alt", "keyup", "ctrl"})
                    .has_value();
            };
            for (const bool abrir : {true, false}) {
                const std::string caso = abrir ? "held to open" : "held to hide";
                pulsaciones = 0;
                EXPECT_TRUE(sostener()) << caso;
                if (!hasta([&] { return pulsaciones != 0; }, kPlazoAtajo)) {
                    fallos.push_back(caso + ": the shortcut never came");
                    continue;
                }
                // The repeats of a held key came with it, if any came.
                (void)hasta([&] { return pulsaciones > 1; }, 10);
                if (!hasta([&] { return p.es_visible().value_or(!abrir) == abrir; }, kPlazoAtajo))
                    fallos.push_back(caso + ": the panel is " + (abrir ? "hidden" : "open"));
                if (pulsaciones != 1)
                    fallos.push_back(caso + ": " + std::to_string(pulsaciones.load()) +
                                     " presses of the shortcut");
            }
            a.salir(0);
        }));
}

// A mapped popup of the program's, transient for one of its windows: a context menu or the list
// of a `<select>`.
bool popup_abierto(App& a) {
    bool abierto = false;
    (void)a.en_hilo_principal_y_esperar([&] {
        GList* ventanas = gtk_window_list_toplevels();
        for (GList* l = ventanas; l != nullptr; l = l->next) {
            auto* w = GTK_WINDOW(l->data);
            abierto = abierto || (gtk_window_get_window_type(w) == GTK_WINDOW_POPUP &&
                                  gtk_window_get_transient_for(w) != nullptr &&
                                  gtk_widget_get_mapped(GTK_WIDGET(w)) != FALSE);
        }
        g_list_free(ventanas);
    });
    return abierto;
}

// The quick-access panel's own popups, WebKit's context menu of a text field and the list of a
// `<select>`, take the keyboard from it and leave the user on it: it stays open while they are up,
// and hides once a click goes to another program.
TEST(GtkGestorFoco, ThePanelStaysOpenWhileItsOwnPopupsAreUp) {
    constexpr armazon::TamanoLogico kTamano{260, 240};
    constexpr armazon::PosicionLogica kSitio{320, 300};
    Escenario e;
    std::optional<Ventana> panel;
    std::atomic<int> ocultado{0};
    escena_del_panel(e, {200, 150}, kTamano, panel, ocultado, kPaginaLista,
                     R"(<!doctype html><body style="background:#336;margin:0">
<input id="campo" value="texto" style="position:fixed;left:20px;top:20px;width:200px;height:30px">
<select id="lista" style="position:fixed;left:20px;top:100px;width:200px;height:30px">
<option>uno</option><option>dos</option><option>tres</option></select></body>)");
    junto_a_otro(
        e, panel, 180, nullptr,
        [&](App& a, Ventana& /*v*/, Ventana& p, OtroPrograma&, std::vector<std::string>& fallos) {
            struct Popup {
                const char* nombre;
                int x;  // where the click lands, in the panel's page
                int y;
                const char* boton;
            };
            for (const Popup& c : {Popup{"the list of a <select>", 100, 115, "1"},
                                   Popup{"the context menu of a text field", 100, 35, "3"}}) {
                const std::string nombre = c.nombre;
                if (!abrir_panel_enfocado(p, kTamano, kSitio)) {
                    fallos.push_back(nombre + ": the panel never had the focus");
                    continue;
                }
                // The page has painted its controls by then.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ocultado = 0;
                EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(kSitio.x + c.x),
                                    std::to_string(kSitio.y + c.y), "click", c.boton}));
                if (!hasta([&] { return popup_abierto(a); }, 100)) {
                    fallos.push_back(nombre + ": never opened");
                    (void)p.ocultar();
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (ocultado != 0 || !p.es_visible().value_or(false) || !popup_abierto(a))
                    fallos.push_back(nombre + ": hid the panel");
                // The first click elsewhere may only close the popup, whose grab takes it.
                for (int vez = 0; vez < 2 && p.es_visible().value_or(false); ++vez) {
                    EXPECT_TRUE(correr({"xdotool", "mousemove", std::to_string(kOtroX + 100),
                                        std::to_string(kOtroY + 80), "click", "1"}));
                    (void)hasta([&] { return !p.es_visible().value_or(true); }, 20);
                }
                if (ocultado == 0 || p.es_visible().value_or(true))
                    fallos.push_back(nombre + ": a click on another program left the panel open");
                if (popup_abierto(a)) {
                    fallos.push_back(nombre + ": stayed on screen");
                    (void)correr({"xdotool", "key", "Escape"});
                }
                (void)p.ocultar();
            }
        });
}

}  // namespace
}  // namespace tirk::gtk::prueba

// What the pages of a real view would hand to the system, weighed as the program weighs it
// (nucleo/entregas.hpp) on the user's inputs the GTK back end reads: a page of the granted
// loopback origin with a frame of the other one, asking by every way it has, with the user's
// clicks and keys or with none.

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comun/reloj.hpp"
#include "escenario.hpp"
#include "nucleo/entregas.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::Json;

// The window's hooks: the two loopback origins stay in the window; every other address the page
// asks for is noted with the input it came from, and handed over (here, noted again) when the
// program's bound lets it go.
struct Entregadas {
    Entregas entregas;
    std::vector<std::pair<std::string, std::uint64_t>> pedidas;
    std::vector<std::string> fuera;

    bool pedir(Escenario& e, const std::string& d, const armazon::Gesto& g) {
        if (d.starts_with(e.remoto.origen() + "/") || d.starts_with(e.otro.origen() + "/"))
            return true;
        pedidas.emplace_back(d, g.hasta);
        if (entregas.juzgar(g, d, reloj().monotono()) == Entregas::Juicio::va) fuera.push_back(d);
        return false;
    }
    void en(Escenario& e) {
        e.filtro_con_gesto = [this, &e](const std::string& d, const armazon::Gesto& g) {
            return pedir(e, d, g);
        };
        e.ventana_nueva_con_gesto = [this, &e](const std::string& d, const armazon::Gesto& g) {
            pedir(e, d, g);
            return false;
        };
    }
    // How many of the asks came with one of the user's inputs.
    [[nodiscard]] std::size_t con_gesto() const {
        std::size_t n = 0;
        for (const auto& p : pedidas) n += p.second != 0 ? 1 : 0;
        return n;
    }
};

// Runs a command line without waiting for it (a key held for a while).
void lanzar(const char* linea) {
    GError* error = nullptr;
    if (g_spawn_command_line_async(linea, &error) == FALSE) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

// Clicks at these points, one every `ms`, from the main loop, which goes on meanwhile: the page
// hears each click before the next.
void pulsar_poco_a_poco(std::vector<std::pair<int, int>> puntos, guint ms) {
    for (std::size_t i = 0; i < puntos.size(); ++i) {
        auto* punto = new std::pair<int, int>(puntos[i]);
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, ms * static_cast<guint>(i + 1),
            [](gpointer p) -> gboolean {
                const auto* q = static_cast<std::pair<int, int>*>(p);
                pulsar(q->first, q->second);
                return G_SOURCE_REMOVE;
            },
            punto, [](gpointer p) { delete static_cast<std::pair<int, int>*>(p); });
    }
}

// The service's page: the foreign frame over its first 320x220 pixels, and below it the page's
// own links. `listo` goes once the frame has said it is ready.
std::string pagina_con_marco(const Servidor& marco, const std::string& enlaces = "") {
    return R"(<!doctype html><body style="margin:0">
<iframe id="marco" style="display:block;border:0;width:320px;height:220px" src=")" +
           marco.direccion("/marco.html") + R"("></iframe>)" + enlaces + R"(
<script>
  addEventListener('message', (m) => {
    if (m.data === 'listo') window.__ARMAZON__.invoke('listo', {});
    if (m.data && m.data.fin) window.__ARMAZON__.invoke('fin', m.data.fin);
  });
</script></body>)";
}

// The main window on the service's page with the foreign frame `marco` in it.
void con_marco(Escenario& e, std::string marco, const std::string& enlaces = "") {
    e.etiqueta = "principal";
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/pagina.html")};
    e.remoto.pagina("/pagina.html", pagina_con_marco(e.otro, enlaces));
    e.otro.pagina("/marco.html", std::move(marco));
}

// Once the page is ready, `hacer` (the user's part).
void al_estar_listo(Escenario& e, std::function<void(armazon::Invocacion&)> hacer) {
    e.al_invocar = [hacer = std::move(hacer)](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        hacer(inv);
        return true;
    };
}

// A frame that takes the keyboard wherever it is clicked.
constexpr const char* kMarcoConCampo = R"(<!doctype html><body style="height:100%">
<input id="campo" style="width:300px;height:200px">
<script>)";

// Every way a page has to ask for an address outside, many times over: window.open, a link with
// a target of its own, and its own location, to mail, phone and web addresses.
constexpr const char* kRafaga = R"(
  const rafaga = (p) => {
    for (let i = 0; i < 50; i++) window.open('mailto:' + p + i + '@ejemplo.org');
    for (let i = 0; i < 20; i++) window.open('tel:+346' + p.length + '000' + i);
    for (let i = 0; i < 20; i++) window.open('https://fuera.example/' + p + i);
    for (let i = 0; i < 5; i++) {
      const a = document.createElement('a');
      a.target = '_blank';
      a.href = i % 2 ? 'https://fuera.example/a' + p + i : 'mailto:a' + p + i + '@ejemplo.org';
      a.click();
    }
    for (let i = 0; i < 5; i++) location.href = 'mailto:l' + p + i + '@ejemplo.org';
  };
)";

// One click in a foreign frame that asks by every way, in its press, in its click and from a
// timer half a second later, hands over the first address it asked for and nothing else.
TEST(GtkEntregas, OneClickInAForeignFrameHandsOverOneAddressWhateverItAsks) {
    Escenario e;
    con_marco(e, std::string(R"(<!doctype html><body style="height:100%">
<script>)") + kRafaga +
                     R"(
  addEventListener('mousedown', () => rafaga('bajada'));
  addEventListener('click', () => {
    rafaga('clic');
    setTimeout(() => rafaga('tarde'), 500);
    setTimeout(() => parent.postMessage({fin: {}}, '*'), 1500);
  });
  parent.postMessage('listo', '*');
</script></body>)");
    Entregadas entregadas;
    entregadas.en(e);
    al_estar_listo(e, [](armazon::Invocacion&) { pulsar(100, 100); });
    ASSERT_EQ(e.ejecutar(), 0);
    // The asks did reach the window, most as the user's.
    EXPECT_GT(entregadas.con_gesto(), 100u);
    EXPECT_EQ(entregadas.fuera, (std::vector<std::string>{"mailto:bajada0@ejemplo.org"}));
}

// A foreign frame that once had the keyboard runs its blur handler, and its message handler, inside
// the user's next clicks on the service page. This engine reads what they ask as the user's, and
// the view cannot tell which document asked: each click hands over one address at the most, and
// it is the frame's, asked first as the click takes its keyboard, not the service's link.
TEST(GtkEntregas, AForeignFramesHandlersWithinTheUsersClicksOnThePageGetOneAddressAClick) {
    Escenario e;
    con_marco(e, std::string(kMarcoConCampo) + R"(
  let n = 0;
  addEventListener('blur', () => {
    for (let i = 0; i < 10; i++) window.open('mailto:desenfoque' + n++ + '@ejemplo.org');
    setTimeout(() => document.getElementById('campo').focus(), 50);
  });
  addEventListener('message', () => {
    for (let i = 0; i < 10; i++) window.open('tel:+34611' + n++);
  });
  parent.postMessage('listo', '*');
</script></body>)",
              R"(
<a id="propio" style="display:block;width:300px;height:100px" target="_blank"
   href="https://fuera.example/propio">propio</a>
<script>
  document.getElementById('propio').addEventListener('click', () =>
    document.getElementById('marco').contentWindow.postMessage('clic', '*'));
</script>)");
    Entregadas entregadas;
    entregadas.en(e);
    al_estar_listo(e, [](armazon::Invocacion& inv) {
        // Into the frame first; then the page's link three times, each out of the others' reach.
        pulsar_poco_a_poco({{100, 100}, {100, 270}, {100, 270}, {100, 270}}, 1400);
        EXPECT_TRUE(inv.ventana()->evaluar(
            "setTimeout(() => window.__ARMAZON__.invoke('fin', {}), 7000);"));
    });
    ASSERT_EQ(e.ejecutar(), 0);
    // What the frame's handlers asked came as the user's clicks on the page...
    std::size_t del_marco = 0;
    for (const auto& [d, g] : entregadas.pedidas) {
        if (d.starts_with("mailto:desenfoque") || d.starts_with("tel:")) del_marco += g != 0;
    }
    EXPECT_EQ(del_marco, 60u);
    // ...and each click's one address is the frame's first: the page's own link comes after it.
    EXPECT_EQ(entregadas.fuera, (std::vector<std::string>{"mailto:desenfoque0@ejemplo.org",
                                                          "mailto:desenfoque20@ejemplo.org",
                                                          "mailto:desenfoque40@ejemplo.org"}));
}

// A key held for two seconds in a frame is one input: the system's repeats of it are not the
// user's asks, whatever the frame does on each.
TEST(GtkEntregas, AKeyHeldInAFrameIsOneInput) {
    Escenario e;
    con_marco(e, std::string(kMarcoConCampo) + R"(
  let teclas = 0;
  addEventListener('keydown', () => {
    window.open('mailto:tecla' + teclas + '@ejemplo.org');
    window.open('https://fuera.example/tecla' + teclas++);
  });
  addEventListener('keyup', () => {
    setTimeout(() => parent.postMessage({fin: {teclas}}, '*'), 300);
  });
  parent.postMessage('listo', '*');
</script></body>)");
    Entregadas entregadas;
    entregadas.en(e);
    al_estar_listo(e, [](armazon::Invocacion&) {
        // The click that gives the frame the keyboard is an input of its own, which the page may
        // still be acting on for a second: the key comes after it.
        pulsar(100, 100);
        lanzar("xdotool sleep 1.5 keydown a sleep 2 keyup a");
    });
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    // The system did repeat the key to the page.
    EXPECT_GT(e.fines[0].at("teclas").get<int>(), 10);
    EXPECT_EQ(entregadas.fuera, (std::vector<std::string>{"mailto:tecla0@ejemplo.org"}));
}

// The service page's own links the user clicks open one each, in quick succession, by every
// kind a link has: mail, phone, another window, and the page itself leaving for another site.
TEST(GtkEntregas, TheServicePagesOwnLinksOpenOneEach) {
    Escenario e;
    e.etiqueta = "principal";
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/pagina.html")};
    const std::vector<std::string> enlaces = {"mailto:equipo@ejemplo.org", "tel:+34600111222",
                                              "https://fuera.example/doc",
                                              "https://fuera.example/arriba"};
    std::string html = R"(<!doctype html><body style="margin:0">)";
    for (std::size_t i = 0; i < enlaces.size(); ++i) {
        html += R"(<a style="display:block;width:300px;height:100px" href=")" + enlaces[i] +
                (i == 2 ? R"(" target="_blank">)" : R"(">)") + std::to_string(i) + "</a>";
    }
    html += "<script>window.__ARMAZON__.invoke('listo', {});</script></body>";
    e.remoto.pagina("/pagina.html", html);
    Entregadas entregadas;
    entregadas.en(e);
    al_estar_listo(e, [](armazon::Invocacion&) {
        // Twice over, a fifth of a second apart: the same link clicked again opens again.
        std::vector<std::pair<int, int>> puntos;
        for (int vuelta = 0; vuelta < 2; ++vuelta) {
            for (int i = 0; i < 4; ++i) puntos.emplace_back(100, 50 + 100 * i);
        }
        pulsar_poco_a_poco(puntos, 200);
    });
    // Done a while after the eighth click's ask, however late a busy page makes it.
    e.filtro_con_gesto = [&](const std::string& d, const armazon::Gesto& g) {
        const bool sigue = entregadas.pedir(e, d, g);
        if (entregadas.pedidas.size() == 8) {
            EXPECT_TRUE(e.app->ventana(e.etiqueta)
                            ->evaluar("setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: "
                                      "location.href}), "
                                      "500);"));
        }
        return sigue;
    };
    e.ventana_nueva_con_gesto = [&](const std::string& d, const armazon::Gesto& g) {
        return e.filtro_con_gesto(d, g) && false;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0].at("donde"), e.remoto.direccion("/pagina.html"));
    std::vector<std::string> esperadas = enlaces;
    esperadas.insert(esperadas.end(), enlaces.begin(), enlaces.end());
    EXPECT_EQ(entregadas.fuera, esperadas);
}

// With no input of the user's, a page that sends its top to a refused address in a loop, and
// opens windows on mail and web addresses as it goes, hands the browser that address once in the
// while, and its web process lives on.
TEST(GtkEntregas, APageLoopingWithoutTheUserHandsOverATrickle) {
    Escenario e;
    e.etiqueta = "principal";
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/pagina.html")};
    e.remoto.pagina("/pagina.html", R"(<!doctype html><body><script>
  let n = 0;
  const vuelta = () => {
    for (let i = 0; i < 20; i++) {
      location.href = 'https://fuera.example/entrar';
      window.open('mailto:bucle' + n + '@ejemplo.org');
      window.open('https://fuera.example/bucle' + n);
    }
    if (++n < 200) setTimeout(vuelta, 0);
    else setTimeout(() => window.__ARMAZON__.invoke('fin', {n}), 500);
  };
  vuelta();
</script></body>)");
    Entregadas entregadas;
    entregadas.en(e);
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(entregadas.con_gesto(), 0u);
    EXPECT_FALSE(entregadas.pedidas.empty());
    // One a second at the most over the loop's few seconds, none of them mail.
    EXPECT_LE(entregadas.fuera.size(), 4u);
    for (const auto& d : entregadas.fuera) EXPECT_TRUE(d.starts_with("https://")) << d;
}

}  // namespace
}  // namespace tirk::gtk::prueba

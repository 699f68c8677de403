// Where the GTK back end judges a navigation: the top frame's before anything is requested, a
// frame's never. The page lies on the granted loopback origin; the other loopback origin plays
// the foreign site, and tells every request it gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::Json;

bool en(const std::string& direccion, const Servidor& servidor) {
    return direccion.starts_with(servidor.origen() + "/");
}

// The window's filter lets every address through and notes each one it was asked about.
void dejar_pasar_anotando(Escenario& e, std::vector<std::string>& juzgadas) {
    e.filtro = [&juzgadas](const std::string& d) {
        juzgadas.push_back(d);
        return true;
    };
}

TEST(GtkNavegacion, TheTopFrameLeavingForAnotherSiteIsHandedOverBeforeAnyRequest) {
    struct Caso {
        const char* nombre;
        const char* disparo;  // run in the page once it is ready
        const char* ruta;     // on the foreign site, where it goes
    };
    const Caso casos[] = {
        {"link", "document.getElementById('enlace').click();", "/entrar?un-solo-uso=1"},
        {"location", "location.href = document.getElementById('enlace').href;",
         "/entrar?un-solo-uso=1"},
        {"form POST", "document.getElementById('formulario').submit();", "/formulario"},
        {"redirect", "location.href = '/redirige';", "/entrar?redirigida=1"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Escenario e;
        const std::string ajena = e.otro.direccion(caso.ruta);
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        e.remoto.pagina("/pagina.html", R"(<!doctype html><html><body>
<a id="enlace" href=")" + ajena + R"(">entrar</a>
<form id="formulario" method="post" action=")" +
                                            ajena +
                                            R"("><input name="a" value="1"></form>
<script>window.__ARMAZON__.invoke('listo', {});</script></body></html>)");
        e.remoto.redireccion("/redirige", ajena);
        std::vector<std::string> fuera;
        e.filtro = [&](const std::string& d) {
            if (en(d, e.remoto)) return true;
            fuera.push_back(d);
            // Once it is refused, the page tells where it stayed.
            EXPECT_TRUE(e.app->ventana("prueba")->evaluar(
                "window.__ARMAZON__.invoke('fin', {donde: location.href});"));
            return false;
        };
        e.al_invocar = [&](armazon::Invocacion& inv) {
            if (inv.comando() != "listo") return false;
            inv.respondedor().resolver(nullptr);
            EXPECT_TRUE(inv.ventana()->evaluar(caso.disparo));
            return true;
        };
        ASSERT_EQ(e.ejecutar(), 0);
        EXPECT_EQ(fuera, (std::vector<std::string>{ajena}));
        EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{}));
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0].at("donde"), pagina);
        for (const auto& c : e.cargas) EXPECT_EQ(c.direccion, pagina);
    }
}

TEST(GtkNavegacion, AFrameOfAnotherSiteNavigatesWithoutBeingJudged) {
    Escenario e;
    const std::string pagina = e.remoto.direccion("/pagina.html");
    e.destino = armazon::DireccionExterna{pagina};
    // Each page of the frame tells the top document it is there.
    const char* avisa =
        "<!doctype html><script>parent.postMessage(location.pathname, '*');</script>";
    e.otro.pagina("/marco.html", "<!doctype html><script>location.href = '/propia.html';</script>");
    for (const char* ruta :
         {"/propia.html", "/nombrada.html", "/fuente.html", "/redirigida.html"}) {
        e.otro.pagina(ruta, avisa);
    }
    e.remoto.redireccion("/al-marco", e.otro.direccion("/redirigida.html"));
    // The frame's own start, a navigation of its own, a link aimed at it by name, a new address
    // given to it, and a redirect of its own to the foreign site.
    e.remoto.pagina("/pagina.html", R"(<!doctype html><html><body>
<iframe name="marco" src=")" + e.otro.direccion("/marco.html") +
                                        R"("></iframe>
<a id="enlace" target="marco" href=")" + e.otro.direccion("/nombrada.html") +
                                        R"(">al marco</a>
<script>
  const vistas = [];
  const marco = document.querySelector('iframe');
  addEventListener('message', (m) => {
    vistas.push(m.data);
    if (m.data === '/propia.html') document.getElementById('enlace').click();
    if (m.data === '/nombrada.html') marco.src = ')" +
                                        e.otro.direccion("/fuente.html") +
                                        R"(';
    if (m.data === '/fuente.html') marco.src = '/al-marco';
    if (m.data === '/redirigida.html') {
      window.__ARMAZON__.invoke('fin', {vistas, donde: location.href});
    }
  });
</script></body></html>)");
    std::vector<std::string> juzgadas;
    e.filtro = [&](const std::string& d) {
        juzgadas.push_back(d);
        return en(d, e.remoto);
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0].at("vistas"),
              Json::array({"/propia.html", "/nombrada.html", "/fuente.html", "/redirigida.html"}));
    EXPECT_EQ(e.fines[0].at("donde"), pagina);
    // Only the top frame's own page was asked about.
    EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina}));
    EXPECT_EQ(e.otro.pedidas(),
              (std::vector<std::string>{"GET /marco.html", "GET /propia.html", "GET /nombrada.html",
                                        "GET /fuente.html", "GET /redirigida.html"}));
}

// The engine's own about: pages other than the blank one never show at the top of a window,
// whatever its filter says (here it lets everything through): the engine would load an empty
// page there that nothing leaves. They are refused at the navigation, with the window's filter
// told; an iframe's srcdoc is the frame's, and stays.
TEST(GtkNavegacion, NoWindowShowsAnAboutPageOtherThanBlankAtItsTop) {
    for (const char* etiqueta : {"principal", "secundaria", "sala-pantalla", "acceso-rapido",
                                 "visor", "llamada-entrante"}) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        // The frame comes once the page listens for what it says.
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body><script>
  const r = {};
  const dormir = (ms) => new Promise((h) => setTimeout(h, ms));
  addEventListener('message', async (m) => {
    Object.assign(r, m.data);
    if (!m.data.propio) return;
    for (const destino of ['about:srcdoc', 'about:foo', 'about:srcdoc?x#y']) {
      location.href = destino;
      await dormir(300);
    }
    // A frame given a new srcdoc is still the frame's.
    document.querySelector('iframe').srcdoc =
        '<script>parent.postMessage({otra: "srcdoc"}, "*")<\/script>';
    await dormir(300);
    r.donde = location.href;
    window.__ARMAZON__.invoke('fin', r);
  });
  const f = document.createElement('iframe');
  f.srcdoc = '<script>parent.postMessage({propio: "srcdoc"}, "*")<\/script>';
  document.body.append(f);
</script></body>)");
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"propio", "srcdoc"}, {"otra", "srcdoc"}, {"donde", pagina}}))
            << e.fines[0].dump();
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, "about:srcdoc", "about:foo",
                                                      "about:srcdoc?x#y"}));
        for (const auto& c : e.cargas) EXPECT_EQ(c.direccion, pagina);
    }
}

// A frame of another site keeps its own srcdoc frames, which the top document cannot see being
// made, and gets no bridge, neither its own nor its parent's.
TEST(GtkNavegacion, AFrameOfAnotherSiteKeepsItsSrcdocFramesAndNoBridge) {
    Escenario e;
    const std::string pagina = e.remoto.direccion("/pagina.html");
    e.destino = armazon::DireccionExterna{pagina};
    e.otro.pagina("/marco.html", R"(<!doctype html><body><script>
  const r = {propio: typeof window.__ARMAZON__};
  try { top.__ARMAZON__.invoke('eco', {}); r.arriba = 'alcanzado'; }
  catch (err) { r.arriba = err.name; }
  addEventListener('message', (m) => { r.hijo = m.data; parent.postMessage(r, '*'); });
  const f = document.createElement('iframe');
  f.srcdoc = '<script>parent.postMessage("srcdoc", "*")<\/script>';
  document.body.append(f);
</script></body>)");
    e.remoto.pagina("/pagina.html", R"(<!doctype html><body><script>
  addEventListener('message', (m) => window.__ARMAZON__.invoke('fin', m.data));
  const f = document.createElement('iframe');
  f.src = ')" + e.otro.direccion("/marco.html") +
                                        R"(';
  document.body.append(f);
</script></body>)");
    std::vector<std::string> juzgadas;
    dejar_pasar_anotando(e, juzgadas);
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(e.fines,
              (std::vector<Json>{
                  {{"propio", "undefined"}, {"arriba", "SecurityError"}, {"hijo", "srcdoc"}}}));
    EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina}));
}

}  // namespace
}  // namespace tirk::gtk::prueba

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

// The engine's own about: pages other than the blank one never stay at the top of a window,
// whatever its filter says (here it lets everything through): the engine would show an empty
// page there that nothing leaves. However one gets there (an address, a replaced one that
// leaves no history, a frame of the page setting the top's address), the filter is told and the
// window is put back on its page, which keeps its progress in its session storage; one the
// engine does not know (about:foo) fails to load and leaves the page where it is. Srcdoc
// frames are the frames' own, wherever they are (a shadow root, open or closed) and however
// often they load (a new srcdoc, a reload, a move).
TEST(GtkNavegacion, NoWindowKeepsAnAboutPageOtherThanBlankAtItsTop) {
    for (const char* etiqueta : {"principal", "secundaria", "sala-pantalla", "acceso-rapido",
                                 "visor", "llamada-entrante"}) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body><script>
  const guardado = JSON.parse(sessionStorage.getItem('r') || '{"pasos": {}}');
  const r = guardado;
  const guardar = () => sessionStorage.setItem('r', JSON.stringify(r));
  const dormir = (ms) => new Promise((h) => setTimeout(h, ms));
  const salidas = [
    ['href', () => { location.href = 'about:srcdoc'; }],
    ['replace', () => { location.replace('about:srcdoc'); }],
    ['foo', () => { location.href = 'about:foo'; }],
    ['busqueda', () => { location.href = 'about:srcdoc?x#y'; }],
    ['marco', () => {
      const f = document.createElement('iframe');
      f.srcdoc = '<script>top.location.href = "about:srcdoc"<\/script>';
      document.body.append(f);
    }],
  ];
  const marcos = {};
  const oir = new Promise((listo) => addEventListener('message', (m) => {
    marcos[m.data] = (marcos[m.data] || 0) + 1;
    if (marcos.plano === 4 && marcos.abierta && marcos.cerrada) listo();
  }));
  const marco = (clave, donde) => {
    const f = document.createElement('iframe');
    f.srcdoc = `<script>parent.postMessage('${clave}', '*')<\/script>`;
    donde.append(f);
    return f;
  };
  (async () => {
    // A step whose way out brought the page back is marked so; one that left it here, stayed.
    if (r.saliendo) r.pasos[r.saliendo] = 'volvio';
    for (const [clave, salir] of salidas) {
      if (r.pasos[clave]) continue;
      r.saliendo = clave;
      guardar();
      salir();
      await dormir(1500);
      r.pasos[clave] = 'quedo';
    }
    delete r.saliendo;
    guardar();
    const plano = marco('plano', document.body);
    await dormir(200);
    plano.srcdoc = `<script>parent.postMessage('plano', '*')<\/script>`;
    await dormir(200);
    plano.contentWindow.location.reload();
    await dormir(200);
    document.body.prepend(plano);
    for (const modo of ['open', 'closed']) {
      const anfitrion = document.createElement('div');
      document.body.append(anfitrion);
      marco(modo === 'open' ? 'abierta' : 'cerrada', anfitrion.attachShadow({mode: modo}));
    }
    await Promise.race([oir, dormir(3000)]);
    r.marcos = marcos;
    r.donde = location.href;
    window.__ARMAZON__.invoke('fin', r);
  })();
</script></body>)");
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"pasos",
                                     {{"href", "volvio"},
                                      {"replace", "volvio"},
                                      {"foo", "quedo"},
                                      {"busqueda", "volvio"},
                                      {"marco", "volvio"}}},
                                    {"marcos", {{"plano", 4}, {"abierta", 1}, {"cerrada", 1}}},
                                    {"donde", pagina}}))
            << e.fines[0].dump();
        // The filter heard of each engine's page at the top, and of the page on each way back.
        std::vector<std::string> esperadas = {pagina};
        for (const char* v : {"about:srcdoc", "about:srcdoc", "about:foo", "about:srcdoc?x#y",
                              "about:srcdoc"}) {
            esperadas.push_back(v);
            if (std::string(v) != "about:foo") esperadas.push_back(pagina);
        }
        EXPECT_EQ(juzgadas, esperadas);
        for (const auto& c : e.cargas) EXPECT_EQ(c.direccion, pagina);
    }
}

// A frame of another site that fills the service's page sends the top to about:srcdoc with the
// user's one click, replacing the page, so that the window has no history to go back through:
// the window comes back to its page rather than stay blank.
TEST(GtkNavegacion, AForeignFrameSendingTheTopToAnAboutPageWithAClickLeavesNoWindowBlank) {
    for (const char* etiqueta : {"principal", "secundaria", "sala-pantalla", "acceso-rapido",
                                 "visor", "llamada-entrante"}) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        e.otro.pagina("/marco.html", R"(<!doctype html><body style="margin:0">
<a href="#" onclick="top.location.replace('about:srcdoc'); return false;"
   style="position:fixed;inset:0;display:block;background:#c00"></a></body>)");
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0"><script>
  const A = window.__ARMAZON__;
  if (sessionStorage.getItem('fuera')) {
    A.invoke('fin', {donde: location.href});
  } else {
    sessionStorage.setItem('fuera', '1');
    const f = document.createElement('iframe');
    f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';
    f.onload = () => requestAnimationFrame(() => requestAnimationFrame(
        () => A.invoke('listo', {})));
    f.src = ')" + e.otro.direccion("/marco.html") +
                                            R"(';
    document.body.append(f);
  }
</script></body>)");
        e.al_invocar = [](armazon::Invocacion& inv) {
            if (inv.comando() != "listo") return false;
            inv.respondedor().resolver(nullptr);
            pulsar(200, 200);
            return true;
        };
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0].value("donde", ""), pagina) << e.fines[0].dump();
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, "about:srcdoc", pagina}));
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

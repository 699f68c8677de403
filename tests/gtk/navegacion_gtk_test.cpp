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

// Every window that has a filter, by its label.
constexpr const char* kConFiltro[] = {"principal",     "secundaria", "sala-pantalla",
                                      "acceso-rapido", "visor",      "llamada-entrante"};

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
        {"location.replace", "location.replace(document.getElementById('enlace').href);",
         "/entrar?un-solo-uso=1"},
        {"form GET", "document.getElementById('formulario-get').submit();", "/formulario?a=1"},
        {"form POST", "document.getElementById('formulario').submit();", "/formulario"},
        {"redirect", "location.href = '/redirige';", "/entrar?redirigida=1"},
        {"meta refresh",
         "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" "
         "content=\"0;url=' + document.getElementById('enlace').href + '\">');",
         "/entrar?un-solo-uso=1"},
    };
    for (const char* etiqueta : kConFiltro) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(etiqueta) + ": " + caso.nombre);
            Escenario e;
            e.etiqueta = etiqueta;
            const std::string ajena = e.otro.direccion(caso.ruta);
            const std::string accion = e.otro.direccion("/formulario");
            const std::string pagina = e.remoto.direccion("/pagina.html");
            e.destino = armazon::DireccionExterna{pagina};
            e.remoto.pagina("/pagina.html", R"(<!doctype html><html><head></head><body>
<a id="enlace" href=")" + e.otro.direccion("/entrar?un-solo-uso=1") +
                                                R"(">entrar</a>
<form id="formulario" method="post" action=")" + accion +
                                                R"("><input name="a" value="1"></form>
<form id="formulario-get" action=")" + accion +
                                                R"("><input name="a" value="1"></form>
<script>window.__ARMAZON__.invoke('listo', {});</script></body></html>)");
            e.remoto.redireccion("/redirige", ajena);
            std::vector<std::string> fuera;
            e.filtro = [&](const std::string& d) {
                if (en(d, e.remoto)) return true;
                fuera.push_back(d);
                // Once it is refused, the page tells where it stayed.
                EXPECT_TRUE(e.app->ventana(etiqueta)->evaluar(
                    "setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: location.href}),"
                    " 100);"));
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
}

// A top-frame navigation to another site that the filter lets in is asked about once, and its
// page is requested once and loads at the top.
TEST(GtkNavegacion, ATopNavigationLetInIsAskedOnceAndRequestedOnce) {
    for (const char* disparo : {"location.href = ADONDE;", "location.replace(ADONDE);"}) {
        SCOPED_TRACE(disparo);
        Escenario e;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        const std::string destino = e.otro.direccion("/destino.html?x=1");
        e.destino = armazon::DireccionExterna{pagina};
        std::string guion = disparo;
        guion.replace(guion.find("ADONDE"), 6, "'" + destino + "'");
        e.remoto.pagina("/pagina.html", "<!doctype html><script>" + guion + "</script>");
        e.otro.pagina("/destino.html",
                      "<!doctype html><script>document.title = 'fin ' + "
                      "JSON.stringify({donde: location.href});</script>");
        e.fin_por_titulo = true;
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0].at("donde"), destino);
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, destino}));
        EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{"GET /destino.html?x=1"}));
    }
}

// Frames that hide where they come from, and frames that come and go before they load: none of
// them is the top frame's, whatever the page does, so none reaches the filter (which would hand
// a foreign one to the system's browser), and each that stays loads in place. Here the filter
// refuses everything but the page itself.
TEST(GtkNavegacion, NoFrameReachesTheFilterHoweverItHidesOrGoes) {
    for (const char* etiqueta : kConFiltro) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        // A page of the foreign site tells the top it loaded, by its path and query.
        const char* avisa =
            "<!doctype html><meta name=\"referrer\" content=\"no-referrer\"><script>"
            "top.postMessage(location.pathname + location.search, '*');"
            "if (parent !== top) parent.postMessage('hijo', '*');</script>";
        for (const char* ruta : {"/aviso.html", "/propia.html", "/hijo.html", "/nieto.html"}) {
            e.otro.pagina(ruta, avisa);
        }
        // A frame that sends no referrer adds frames of the foreign site, then navigates itself.
        e.otro.pagina("/sin-referente.html", R"(<!doctype html>
<meta name="referrer" content="no-referrer"><body><script>
  for (let i = 0; i < 3; i++) {
    const f = document.createElement('iframe');
    f.src = '/hijo.html?' + i;
    document.body.append(f);
  }
  let hijos = 0;
  addEventListener('message', (m) => {
    if (m.data === 'hijo' && ++hijos === 3) location.href = '/propia.html';
  });
</script></body>)");
        // Frames within frames.
        e.otro.pagina("/anidado.html",
                      R"(<!doctype html><meta name="referrer" content="no-referrer">
<iframe referrerpolicy="no-referrer" src="/anidado2.html"></iframe>)");
        e.otro.pagina("/anidado2.html",
                      R"(<!doctype html><meta name="referrer" content="no-referrer">
<iframe referrerpolicy="no-referrer" src="/nieto.html"></iframe>)");
        const std::string ajeno = e.otro.origen();
        e.remoto.pagina("/marco.html", "<!doctype html><p>propio</p>");
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body><script>
  const AJENO = ')" + ajeno + R"(';
  const vistas = {};
  addEventListener('message', (m) => { vistas[m.data] = (vistas[m.data] || 0) + 1; });
  const marco = (src, politica) => {
    const f = document.createElement('iframe');
    if (politica) f.referrerPolicy = 'no-referrer';
    f.src = src;
    document.body.append(f);
    return f;
  };
  const dormir = (ms) => new Promise((h) => setTimeout(h, ms));
  (async () => {
    marco(AJENO + '/sin-referente.html');
    marco(AJENO + '/aviso.html?politica', true);
    marco(AJENO + '/anidado.html', true);
    // Added and removed in the same task, after 0 ms and after 1 ms.
    for (let i = 0; i < 50; i++) marco(AJENO + '/aviso.html?ya' + i, true).remove();
    for (let i = 0; i < 50; i++) {
      const f = marco(AJENO + '/aviso.html?cero' + i, true);
      setTimeout(() => f.remove(), 0);
    }
    for (let i = 0; i < 50; i++) {
      const f = marco(AJENO + '/aviso.html?uno' + i, true);
      setTimeout(() => f.remove(), 1);
    }
    // A frame of the page's own sent to the foreign site and removed as it goes.
    const propio = marco('/marco.html');
    await new Promise((h) => propio.addEventListener('load', h, {once: true}));
    propio.src = AJENO + '/aviso.html?movido';
    propio.remove();
    // Many at once.
    for (let i = 0; i < 300; i++) marco(AJENO + '/aviso.html?muchos' + i, true);
    const tope = performance.now() + 30000;
    const muchos = () => Object.keys(vistas).filter((k) => k.includes('muchos')).length;
    while (performance.now() < tope &&
           (muchos() < 300 || !vistas['/propia.html'] || !vistas['/nieto.html'])) {
      await dormir(50);
    }
    await dormir(300);
    window.__ARMAZON__.invoke('fin', {
      muchos: muchos(),
      propia: vistas['/propia.html'] || 0,
      hijos: ['/hijo.html?0', '/hijo.html?1', '/hijo.html?2'].map((k) => vistas[k] || 0),
      politica: vistas['/aviso.html?politica'] || 0,
      nieto: vistas['/nieto.html'] || 0,
      donde: location.href,
    });
  })();
</script></body>)");
        std::vector<std::string> juzgadas;
        e.filtro = [&](const std::string& d) {
            juzgadas.push_back(d);
            return d == pagina;
        };
        ASSERT_EQ(e.ejecutar(90), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"muchos", 300},
                                    {"propia", 1},
                                    {"hijos", {1, 1, 1}},
                                    {"politica", 1},
                                    {"nieto", 1},
                                    {"donde", pagina}}))
            << e.fines[0].dump();
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina}));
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

// The engine's own about: pages, the blank one too, never stay at the top of a window,
// whatever its filter says (here it lets everything through): the engine would show an empty
// page there that nothing leaves. However one gets there (an address, a replaced one that
// leaves no history, a frame of the page setting the top's address), the filter is told and the
// window is put back on its page, which keeps its progress in its session storage; one the
// engine does not know (about:foo) fails to load and leaves the page where it is. Srcdoc
// frames are the frames' own, wherever they are (a shadow root, open or closed) and however
// often they load (a new srcdoc, a reload, a move).
TEST(GtkNavegacion, NoWindowKeepsAnAboutPageAtItsTop) {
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
    ['blank', () => { location.href = 'about:blank'; }],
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
                                      {"blank", "volvio"},
                                      {"busqueda", "volvio"},
                                      {"marco", "volvio"}}},
                                    {"marcos", {{"plano", 4}, {"abierta", 1}, {"cerrada", 1}}},
                                    {"donde", pagina}}))
            << e.fines[0].dump();
        // The filter heard of each engine's page at the top, and of the page on each way back.
        std::vector<std::string> esperadas = {pagina};
        for (const char* v : {"about:srcdoc", "about:srcdoc", "about:foo", "about:blank",
                              "about:srcdoc?x#y", "about:srcdoc"}) {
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

// The way back from an engine's page at the top skips the addresses meant for one load: a page
// marked for the loading layer, and a page a form sent by POST (which a plain load would get
// again by GET). The window goes back to the last page it may load again.
TEST(GtkNavegacion, TheWayBackFromAnAboutPageSkipsOneUseAddresses) {
    struct Caso {
        const char* nombre;
        const char* salida;  // from the page to the one-use address
    };
    const Caso casos[] = {
        {"loading marker", "location.href = '/marcada.html#tirk-carga=10';"},
        {"form POST", "document.getElementById('f').submit();"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Escenario e;
        const std::string pagina = e.remoto.direccion("/pagina.html");
        e.destino = armazon::DireccionExterna{pagina};
        e.remoto.pagina("/pagina.html", std::string(R"(<!doctype html><body>
<form id="f" method="post" action="/enviada.html"><input name="a" value="1"></form><script>
  if (sessionStorage.getItem('fuera')) {
    window.__ARMAZON__.invoke('fin', {donde: location.href});
  } else {
    sessionStorage.setItem('fuera', '1');
    addEventListener('load', () => { )") + caso.salida +
                                            R"( });
  }
</script></body>)");
        const char* unica =
            "<!doctype html><script>setTimeout(() => location.replace('about:srcdoc'), 100);"
            "</script>";
        e.remoto.pagina("/marcada.html", unica);
        e.remoto.formulario("/enviada.html", unica);
        e.remoto.pagina("/enviada.html",
                        "<!doctype html><script>"
                        "window.__ARMAZON__.invoke('fin', {donde: 'GET'});"
                        "</script>");
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0].at("donde"), pagina);
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

// Where the GTK back end judges a navigation: the top frame's before anything is requested, a
// frame's never. The page lies on the granted loopback origin; the other loopback origin plays
// the foreign site, and tells every request it gets.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "escenario.hpp"
#include "plataforma/gtk/glib.hpp"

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

// The window opens on the granted site's page; answers its address.
std::string abrir_en(Escenario& e) {
    std::string pagina = e.remoto.direccion("/pagina.html");
    e.destino = armazon::DireccionExterna{pagina};
    return pagina;
}

// The user clicks the page at that point once it says it is ready ("listo").
void pulsar_cuando_lista(Escenario& e, int x, int y) {
    e.al_invocar = [x, y](armazon::Invocacion& inv) {
        if (inv.comando() != "listo") return false;
        inv.respondedor().resolver(nullptr);
        pulsar(x, y);
        return true;
    };
}

// A small GIF, for an image still on its way.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
    "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

// What the page has in flight as it starts a navigation, and what it heard of it: loads and an
// upload still on their way, a guard against leaving with an unsent draft, and its history.
constexpr const char* kEnVuelo = R"(<script>
  window.__oidos = [];
  addEventListener('beforeunload', (e) => {
    __oidos.push('beforeunload');
    if (!window.__guarda) return;
    e.preventDefault();
    e.returnValue = 'borrador';
  });
  addEventListener('pagehide', () => __oidos.push('pagehide'));
  window.__en_vuelo = [];
  window.en_vuelo = () => {
    window.__guarda = true;
    const texto = (r) => r.text();
    __en_vuelo.push(fetch('/lenta').then(texto).then((t) => 'fetch ' + t, (e) => 'fetch: ' + e));
    __en_vuelo.push(fetch('/subida', {method: 'POST', body: 'x'.repeat(200000)})
                      .then(texto).then((t) => 'subida ' + t, (e) => 'subida: ' + e));
    __en_vuelo.push(new Promise((h) => {
      const i = new Image();
      i.onload = () => h('imagen');
      i.onerror = () => h('imagen: error');
      i.onabort = () => h('imagen: abort');
      i.src = '/imagen.gif';
    }));
  };
  // A load cut without a word (an image's) says so after a while rather than never.
  const a_tiempo = (p) => Promise.race([p, new Promise((h) => setTimeout(h, 3000, 'sin fin'))]);
  window.como_quedo = () => Promise.all(__en_vuelo.map(a_tiempo)).then((en_vuelo) => ({
    donde: location.href, oidos: __oidos, en_vuelo, historia: history.length}));
</script>)";

void servir_en_vuelo(Servidor& s) {
    s.lenta("/lenta", "hecho", 300);
    s.formulario("/subida", "hecha", 300);
    s.lenta("/imagen.gif", kGif, 300, "image/gif");
}

// A navigation of the top to another site that the filter refuses is dropped before the page
// hears of it: nothing in flight is cut, no guard asks, no history is added, and nothing is
// requested of the other site. However it starts on a page the user has used (the engine asks a
// leaving page only then): a script, a click of the user's, a form, a refresh.
TEST(GtkNavegacion, TheTopFrameLeavingForAnotherSiteIsHandedOverBeforeAnyRequest) {
    struct Caso {
        const char* nombre;
        const char* disparo;  // run in the page once it is ready; empty: the user clicks the link
        const char* ruta;     // on the foreign site, where it goes
        bool se_va = false;   // the page leaves first for one of its own, which is then redirected
    };
    const Caso casos[] = {
        {"link", "document.getElementById('enlace').click();", "/entrar?un-solo-uso=1"},
        {"the user's click", "", "/entrar?un-solo-uso=1"},
        {"location", "location.href = document.getElementById('enlace').href;",
         "/entrar?un-solo-uso=1"},
        {"location.assign", "location.assign(document.getElementById('enlace').href);",
         "/entrar?un-solo-uso=1"},
        {"location.replace", "location.replace(document.getElementById('enlace').href);",
         "/entrar?un-solo-uso=1"},
        {"window.open _self", "window.open(document.getElementById('enlace').href, '_self');",
         "/entrar?un-solo-uso=1"},
        {"form GET", "document.getElementById('formulario-get').submit();", "/formulario?a=1"},
        {"form POST", "document.getElementById('formulario').submit();", "/formulario"},
        {"redirect", "location.href = '/redirige';", "/entrar?redirigida=1", true},
        {"meta refresh",
         "document.head.insertAdjacentHTML('beforeend', '<meta http-equiv=\"refresh\" "
         "content=\"0;url=' + document.getElementById('enlace').href + '\">');",
         "/entrar?un-solo-uso=1"},
    };
    for (const char* etiqueta : kVentanasConFiltro) {
        for (const auto& caso : casos) {
            // Every way in the main window; every window has the same view, tried by a link.
            if (std::string_view(etiqueta) != "principal" && &caso != &casos[0]) continue;
            SCOPED_TRACE(std::string(etiqueta) + ": " + caso.nombre);
            Escenario e;
            e.etiqueta = etiqueta;
            const std::string ajena = e.otro.direccion(caso.ruta);
            const std::string accion = e.otro.direccion("/formulario");
            const std::string pagina = abrir_en(e);
            e.remoto.pagina("/pagina.html", std::string(R"(<!doctype html><html><head></head>
<body style="margin:0">)") + kEnVuelo + R"(
<a id="enlace" style="display:block;width:300px;height:200px" href=")" +
                                                e.otro.direccion("/entrar?un-solo-uso=1") +
                                                R"(">entrar</a>
<div id="usar" style="height:50px"></div>
<form id="formulario" method="post" action=")" + accion +
                                                R"("><input name="a" value="1"></form>
<form id="formulario-get" action=")" + accion +
                                                R"("><input name="a" value="1"></form>
<script>
  document.getElementById('usar').addEventListener('click', () => window.__ARMAZON__.invoke('paso', {}));
  window.__ARMAZON__.invoke('listo', {});
</script></body></html>)");
            e.remoto.redireccion("/redirige", ajena);
            servir_en_vuelo(e.remoto);
            std::vector<std::string> fuera;
            e.filtro = [&](const std::string& d) {
                if (en(d, e.remoto)) return true;
                fuera.push_back(d);
                // Once it is refused, the page tells where it stayed and what it heard.
                EXPECT_TRUE(e.app->ventana(etiqueta)->evaluar(
                    "setTimeout(() => como_quedo().then((r) => "
                    "window.__ARMAZON__.invoke('fin', r)), 100);"));
                return false;
            };
            e.al_invocar = [&](armazon::Invocacion& inv) {
                if (inv.comando() != "listo" && inv.comando() != "paso") return false;
                inv.respondedor().resolver(nullptr);
                // A script's way starts once the user has clicked the page, off the link.
                if (inv.comando() == "listo" && *caso.disparo != '\0') {
                    pulsar(100, 225);
                    return true;
                }
                if (!caso.se_va) {
                    EXPECT_TRUE(inv.ventana()->evaluar("en_vuelo();"));
                }
                if (*caso.disparo == '\0') {
                    pulsar(100, 100);
                } else {
                    EXPECT_TRUE(inv.ventana()->evaluar(caso.disparo));
                }
                return true;
            };
            ASSERT_EQ(e.ejecutar(), 0);
            EXPECT_EQ(fuera, (std::vector<std::string>{ajena}));
            EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{}));
            ASSERT_EQ(e.fines.size(), 1u);
            const Json& r = e.fines[0];
            EXPECT_EQ(r.at("donde"), pagina);
            EXPECT_EQ(r.at("historia"), 1);
            if (caso.se_va) {
                // It did leave for its own, and heard so.
                EXPECT_EQ(r.at("oidos"), Json::array({"beforeunload"}));
            } else {
                EXPECT_EQ(r.at("oidos"), Json::array());
                EXPECT_EQ(r.at("en_vuelo"), Json::array({"fetch hecho", "subida hecha", "imagen"}));
            }
            for (const auto& c : e.cargas) EXPECT_EQ(c.direccion, pagina);
        }
    }
}

// Navigations let go without knowing whose they are leave nothing behind them: foreign frames,
// most taken out before their pages come, then the user's click sending the top to a page of
// its own (it goes, its page hearing it leave), and from there a navigation to another site
// (refused: the address handed over is the top's, never a frame's).
TEST(GtkNavegacion, FramesLetGoUnjudgedLeaveNothingForTheTopsNextNavigations) {
    Escenario e;
    const std::string pagina = abrir_en(e);
    const std::string segunda = e.remoto.direccion("/segunda.html");
    const std::string ajena = e.otro.direccion("/fuera.html");
    e.otro.lenta("/marco.html", "<p>marco</p>", 200);
    e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0">
<a id="enlace" style="display:block;width:300px;height:200px" href="/segunda.html">seguir</a>
<script>
  addEventListener('beforeunload', () => sessionStorage.setItem('oido', '1'));
  for (let i = 0; i < 20; i++) {
    const f = document.createElement('iframe');
    f.src = ')" + e.otro.direccion("/marco.html") +
                                        R"(?' + i;
    document.body.append(f);
    if (i % 2) f.remove(); else setTimeout(() => f.remove(), i * 10);
  }
  setTimeout(() => window.__ARMAZON__.invoke('listo', {}), 1000);
</script></body>)");
    e.remoto.pagina("/segunda.html", R"(<!doctype html><body><script>
  window.__ARMAZON__.invoke('paso', {});
</script></body>)");
    std::vector<std::string> fuera;
    e.filtro = [&](const std::string& d) {
        if (en(d, e.remoto)) return true;
        fuera.push_back(d);
        EXPECT_TRUE(
            e.app->ventana(e.etiqueta)
                ->evaluar(
                    "setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: location.href, "
                    "oido: sessionStorage.getItem('oido')}), 300);"));
        return false;
    };
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() == "listo") {
            pulsar(100, 100);
        } else if (inv.comando() == "paso") {
            EXPECT_TRUE(inv.ventana()->evaluar("location.href = '" + ajena + "';"));
        } else {
            return false;
        }
        inv.respondedor().resolver(nullptr);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    EXPECT_EQ(fuera, (std::vector<std::string>{ajena}));
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"donde", segunda}, {"oido", "1"}}));
    for (const auto& p : e.otro.pedidas()) EXPECT_TRUE(p.starts_with("GET /marco.html")) << p;
}

// A top-frame navigation to another site that the filter lets in is asked about once, and its
// page is requested once and loads at the top: on a page nobody has used yet, and on one the
// user has clicked (where it is asked as the page starts to leave).
TEST(GtkNavegacion, ATopNavigationLetInIsAskedOnceAndRequestedOnce) {
    for (const char* disparo :
         {"location.href = ADONDE;", "location.replace(ADONDE);", "the user's click"}) {
        SCOPED_TRACE(disparo);
        Escenario e;
        const std::string pagina = abrir_en(e);
        const std::string destino = e.otro.direccion("/destino.html?x=1");
        std::string guion = disparo;
        if (const auto i = guion.find("ADONDE"); i != std::string::npos) {
            guion.replace(i, 6, "'" + destino + "'");
            e.remoto.pagina("/pagina.html", "<!doctype html><script>" + guion + "</script>");
        } else {
            e.remoto.pagina("/pagina.html",
                            R"(<!doctype html><body style="margin:0"><a href=")" + destino +
                                R"(" style="display:block;width:300px;height:200px">ir</a>
<script>window.__ARMAZON__.invoke('listo', {});</script></body>)");
            pulsar_cuando_lista(e, 100, 100);
        }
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
    for (const char* etiqueta : kVentanasConFiltro) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = abrir_en(e);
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
    const std::string pagina = abrir_en(e);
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
// page there that nothing leaves. However the page asks for one (an address, a replaced one that
// leaves no history, a frame of the page setting the top's address), the filter is told and the
// navigation is dropped before it goes anywhere, leaving the page as it was; the blank one, which
// the filter lets in, is told again as it comes, and the window is put back on its page, which
// keeps its progress in its session storage; one the engine does not know (about:foo) leaves the
// page where it is. Srcdoc
// frames are the frames' own, wherever they are (a shadow root, open or closed) and however
// often they load (a new srcdoc, a reload, a move).
TEST(GtkNavegacion, NoWindowKeepsAnAboutPageAtItsTop) {
    for (const char* etiqueta : kVentanasConFiltro) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = abrir_en(e);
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
        // Nobody has used the page: the engine does not ask it to stay as it leaves, so the way
        // it left is judged as it commits, and the window goes back.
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
// user's one click, replacing the page, so that the window would have no history to go back
// through: the page the user has used is asked to stay as it starts to leave, and stays as it
// was, its own listeners hearing nothing. Were it to leave, the window would come back to it.
TEST(GtkNavegacion, AForeignFrameSendingTheTopToAnAboutPageWithAClickLeavesNoWindowBlank) {
    for (const char* etiqueta : kVentanasConFiltro) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        const std::string pagina = abrir_en(e);
        e.otro.pagina("/marco.html", R"(<!doctype html><body style="margin:0">
<a href="#" onclick="top.location.replace('about:srcdoc'); return false;"
   style="position:fixed;inset:0;display:block;background:#c00"></a></body>)");
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0"><script>
  const A = window.__ARMAZON__;
  const oidos = [];
  addEventListener('beforeunload', () => oidos.push('beforeunload'));
  if (sessionStorage.getItem('fuera')) {
    A.invoke('fin', {donde: location.href, volvio: true});
  } else {
    sessionStorage.setItem('fuera', '1');
    const f = document.createElement('iframe');
    f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';
    f.onload = () => requestAnimationFrame(() => requestAnimationFrame(() => {
      A.invoke('listo', {});
      setTimeout(() => A.invoke('fin', {donde: location.href, oidos}), 2500);
    }));
    f.src = ')" + e.otro.direccion("/marco.html") +
                                            R"(';
    document.body.append(f);
  }
</script></body>)");
        pulsar_cuando_lista(e, 200, 200);
        std::vector<std::string> juzgadas;
        dejar_pasar_anotando(e, juzgadas);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"donde", pagina}, {"oidos", Json::array()}}));
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, "about:srcdoc"}));
    }
}

// A frame of another site keeps its own srcdoc frames, which the top document cannot see being
// made, and gets no bridge, neither its own nor its parent's.
TEST(GtkNavegacion, AFrameOfAnotherSiteKeepsItsSrcdocFramesAndNoBridge) {
    Escenario e;
    const std::string pagina = abrir_en(e);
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
        const std::string pagina = abrir_en(e);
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
            "<!doctype html><script>setTimeout(() => location.replace('about:blank'), 100);"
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

// A move through the window's history is judged as it goes: back to a page of the service's,
// which goes through as a move (the history keeps its length), then forward again to the other
// site, which the filter now refuses, so that the page stays where it was, hears no leaving and
// nothing is requested.
TEST(GtkNavegacion, AMoveThroughTheHistoryIsJudgedAndARefusedOneLeavesThePageAsItWas) {
    Escenario e;
    const std::string pagina = abrir_en(e);
    const std::string ajena = e.otro.direccion("/ajena.html");
    e.remoto.pagina("/pagina.html", std::string("<!doctype html><body>") + kEnVuelo + R"(<script>
  const vez = Number(sessionStorage.getItem('vez') || 0) + 1;
  sessionStorage.setItem('vez', vez);
  window.__ARMAZON__.invoke(vez === 1 ? 'paso' : 'listo', {});
</script></body>)");
    e.otro.pagina(
        "/ajena.html",
        "<!doctype html><script>onload = () => setTimeout(() => history.back(), 100);</script>");
    servir_en_vuelo(e.remoto);
    std::vector<std::string> juzgadas;
    int ajenas = 0;
    e.filtro = [&](const std::string& d) {
        juzgadas.push_back(d);
        if (!en(d, e.otro)) return true;
        // The first time in, then no more.
        if (++ajenas == 1) return true;
        EXPECT_TRUE(e.app->ventana("prueba")->evaluar(
            "setTimeout(() => como_quedo().then((r) => window.__ARMAZON__.invoke('fin', r)), "
            "100);"));
        return false;
    };
    // Each move as the user's own, which the engine's history keeps to go back through.
    e.al_invocar = [&](armazon::Invocacion& inv) {
        if (inv.comando() != "listo" && inv.comando() != "paso") return false;
        inv.respondedor().resolver(nullptr);
        EXPECT_TRUE(inv.ventana()->evaluar(inv.comando() == "paso"
                                               ? "location.href = '" + ajena + "';"
                                               : std::string("en_vuelo(); history.forward();")));
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    const Json& r = e.fines[0];
    EXPECT_EQ(r.at("donde"), pagina);
    EXPECT_EQ(r.at("historia"), 2);
    EXPECT_EQ(r.at("oidos"), Json::array());
    // What the page had in flight is not asserted: the engine stops a page's loads as a move
    // through its history starts, before it asks whether the move may go.
    EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, ajena, pagina, ajena}));
    EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{"GET /ajena.html"}));
}

// The start page hands the window over to the service by replacing itself: the window's history
// then holds the service's page alone, and a Back from it loads nothing.
TEST(GtkNavegacion, TheStartPagesHandOverLeavesOneEntryInTheHistory) {
    Escenario e;
    e.etiqueta = "principal";
    const std::string pagina = e.remoto.direccion("/pagina.html");
    // Once it has loaded, as the start page does: a navigation while a page is still loading
    // replaces its entry whatever its kind.
    e.locales["/index.html"] =
        "<!doctype html><script>addEventListener('load', () => setTimeout(() => "
        "location.replace('" +
        pagina + "'), 0));</script>";
    e.remoto.pagina("/pagina.html", R"(<!doctype html><script>
  const vez = Number(sessionStorage.getItem('vez') || 0) + 1;
  sessionStorage.setItem('vez', vez);
  const fin = (historia) => window.__ARMAZON__.invoke('fin', {historia, vez});
  if (vez === 1) {
    const historia = history.length;
    history.back();
    setTimeout(() => fin(historia), 800);
  } else {
    fin(history.length);
  }
</script>)");
    std::vector<std::string> juzgadas;
    dejar_pasar_anotando(e, juzgadas);
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"historia", 1}, {"vez", 1}}));
    EXPECT_EQ(e.remoto.pedidas(), (std::vector<std::string>{"GET /pagina.html"}));
}

// Addresses the engine never loads (mailto:, tel:, a scheme of another program's) reach the
// system only with a gesture of the user's, one for each: a frame of any origin that sends itself
// there or adds frames of them by itself opens nothing, and its link the user clicks opens one,
// not the others its click then starts. The top's own link clicked is handed over too.
TEST(GtkNavegacion, AFrameHandsOverAnAddressTheEngineNeverLoadsOnlyOnTheUsersClick) {
    for (const bool ajeno : {true, false}) {
        SCOPED_TRACE(ajeno ? "a frame of another site" : "a frame of the page's own site");
        Escenario e;
        e.etiqueta = "principal";
        const std::string pagina = abrir_en(e);
        Servidor& suyo = ajeno ? e.otro : e.remoto;
        suyo.pagina("/marco.html", R"(<!doctype html><body style="margin:0">
<a id="correo" style="display:block;width:300px;height:200px" href="mailto:marco@ejemplo.org">x</a>
<script>
  const ir = (d) => { location.href = d; };
  for (let i = 0; i < 5; i++) {
    setTimeout(() => ir('mailto:solo' + i + '@ejemplo.org'), i);
    setTimeout(() => ir('tel:+3460000000' + i), i);
    setTimeout(() => ir('otraapp:abrir?' + i), i);
    const f = document.createElement('iframe');
    f.src = 'mailto:marco' + i + '@ejemplo.org';
    document.body.append(f);
  }
  // After the link's own navigation, still within the click's gesture.
  document.getElementById('correo').addEventListener('click', () => setTimeout(() => {
    ir('tel:+34600111222');
    const f = document.createElement('iframe');
    f.src = 'mailto:otro@ejemplo.org';
    document.body.append(f);
  }, 0));
  setTimeout(() => parent.postMessage('listo', '*'), 600);
</script></body>)");
        e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0">
<iframe style="display:block;border:0;width:320px;height:220px" src=")" +
                                            suyo.direccion("/marco.html") + R"("></iframe>
<a id="propio" style="display:block;width:300px;height:100px" href="mailto:arriba@ejemplo.org">y</a>
<script>
  addEventListener('message', (m) => {
    if (m.data === 'listo') window.__ARMAZON__.invoke('listo', {});
  });
</script></body>)");
        std::vector<std::string> juzgadas;
        e.filtro = [&](const std::string& d) {
            juzgadas.push_back(d);
            return en(d, e.remoto) || en(d, e.otro);
        };
        e.al_invocar = [&](armazon::Invocacion& inv) {
            if (inv.comando() != "listo" && inv.comando() != "paso") return false;
            inv.respondedor().resolver(nullptr);
            if (inv.comando() == "listo") {
                pulsar(100, 100);
                EXPECT_TRUE(inv.ventana()->evaluar(
                    "setTimeout(() => window.__ARMAZON__.invoke('paso', {}), 600);"));
            } else {
                pulsar(100, 270);
                EXPECT_TRUE(inv.ventana()->evaluar(
                    "setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: location.href}), "
                    "600);"));
            }
            return true;
        };
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0].at("donde"), pagina);
        EXPECT_EQ(juzgadas, (std::vector<std::string>{pagina, "mailto:marco@ejemplo.org",
                                                      "mailto:arriba@ejemplo.org"}));
    }
}

// A server that redirects the top to an address of the kind the web process makes of a stopped
// navigation gets nothing judged or sent again: only a load stopped there is one.
TEST(GtkNavegacion, ARedirectToAStoppedNavigationsAddressIsNoStoppedNavigation) {
    Escenario e;
    const std::string pagina = abrir_en(e);
    const std::string dentro = e.remoto.direccion("/dentro.html");
    gchar* escapada = g_uri_escape_string(dentro.c_str(), nullptr, TRUE);
    e.remoto.redireccion("/falsa", std::string("tirk-arriba:1,GET,") + escapada);
    g_free(escapada);
    e.remoto.pagina("/dentro.html",
                    "<!doctype html><script>window.__ARMAZON__.invoke('fin', "
                    "{donde: location.href});</script>");
    e.remoto.pagina("/pagina.html", R"(<!doctype html><script>
  if (!sessionStorage.getItem('ida')) {
    sessionStorage.setItem('ida', '1');
    location.href = '/falsa';
    setTimeout(() => window.__ARMAZON__.invoke('fin', {donde: location.href}), 1500);
  }
</script>)");
    std::vector<std::string> juzgadas;
    dejar_pasar_anotando(e, juzgadas);
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0].at("donde"), pagina);
    for (const auto& d : juzgadas) EXPECT_NE(d, dentro);
    for (const auto& p : e.remoto.pedidas()) EXPECT_NE(p, "GET /dentro.html");
}

// What a page's frames do, at any rate and in any way that sends no request, never changes the
// fate of the window's own next navigation: it goes, its page hearing it leave, and a refused one
// to another site is still dropped and handed over once. On a page the user has used and on one
// no one has: the frames' navigations come in the same task as the top's, or just before it.
TEST(GtkNavegacion, TheWindowsOwnNavigationsGoWhateverItsFramesDo) {
    enum class Arriba { Guion, Clic, Recarga, Programa, AjenaClic, AjenaGuion };
    struct Caso {
        const char* nombre;
        Arriba arriba;
    };
    const Caso formas[] = {
        {"the page's script", Arriba::Guion},
        {"the user's click on an own link", Arriba::Clic},
        {"a reload", Arriba::Recarga},
        {"the program's own load", Arriba::Programa},
        {"the user's click on a refused link", Arriba::AjenaClic},
        {"the page's script to a refused site", Arriba::AjenaGuion},
    };
    // What the frames do, in the page's words: once the page is ready, and as the top goes.
    const char* marcos[] = {"hash", "blanco", "nuevo"};
    for (const bool usada : {true, false}) {
        for (const char* marco : marcos) {
            for (const auto& forma : formas) {
                const bool clic = forma.arriba == Arriba::Clic || forma.arriba == Arriba::AjenaClic;
                if (clic && !usada) continue;
                SCOPED_TRACE(std::string(usada ? "used, " : "untouched, ") + marco + ", " +
                             forma.nombre);
                Escenario e;
                const std::string pagina = abrir_en(e);
                const std::string segunda = e.remoto.direccion("/segunda.html");
                const std::string ajena = e.otro.direccion("/fuera.html");
                // A foreign frame that moves through its own fragments every 10 ms.
                e.otro.pagina("/marco.html", R"(<!doctype html><body><script>
  let n = 0;
  setInterval(() => { location.hash = 'h' + (++n); }, 10);
  setTimeout(() => parent.postMessage('marco', '*'), 200);
</script></body>)");
                e.remoto.pagina("/propio.html", "<!doctype html><p>propio</p>");
                e.remoto.pagina("/pagina.html", std::string(R"(<!doctype html>
<body style="margin:0">
<a id="propio" href="/segunda.html"
   style="position:absolute;left:0;top:0;width:200px;height:150px;display:block">propio</a>
<a id="ajeno" href=")") + ajena + R"("
   style="position:absolute;left:250px;top:0;width:200px;height:150px;display:block">ajeno</a>
<div id="vacio" style="position:absolute;left:0;top:200px;width:200px;height:100px"></div>
<iframe id="marco" src="/propio.html"
        style="position:absolute;left:0;top:320px;width:100px;height:50px"></iframe>
<script>
  const A = window.__ARMAZON__;
  const MARCO = ')" + marco + R"(';
  window.__oidos = [];
  addEventListener('beforeunload', () => {
    __oidos.push('beforeunload');
    sessionStorage.setItem('oido', '1');
  });
  window.como_quedo = () => A.invoke('fin', {donde: location.href, oidos: __oidos});
  // As the top goes, in the same task.
  window.hacer_marco = () => {
    if (MARCO === 'blanco') document.getElementById('marco').src = 'about:blank';
    if (MARCO === 'nuevo') document.body.append(document.createElement('iframe'));
  };
  for (const id of ['propio', 'ajeno']) {
    document.getElementById(id).addEventListener('click', () => hacer_marco());
  }
  // A frame with no address, added just before the top goes.
  const y_luego = (comando) => {
    if (MARCO !== 'nuevo') return A.invoke(comando, {});
    document.body.append(document.createElement('iframe'));
    setTimeout(() => A.invoke(comando, {}), 100);
  };
  document.getElementById('vacio').addEventListener('click', () => y_luego('paso'));
  if (sessionStorage.getItem('cargada')) {
    A.invoke('fin', {donde: location.href, oido: sessionStorage.getItem('oido')});
  } else {
    sessionStorage.setItem('cargada', '1');
    const listo = () => y_luego('listo');
    if (MARCO === 'hash') {
      addEventListener('message', (m) => { if (m.data === 'marco') listo(); });
      const f = document.createElement('iframe');
      f.src = ')" + e.otro.direccion("/marco.html") +
                                                    R"(';
      f.style = 'position:absolute;left:300px;top:320px;width:100px;height:50px';
      document.body.append(f);
    } else {
      addEventListener('load', () => setTimeout(listo, 100));
    }
  }
</script></body>)");
                e.remoto.pagina("/segunda.html", R"(<!doctype html><body><script>
  window.__ARMAZON__.invoke('fin', {donde: location.href, oido: sessionStorage.getItem('oido')});
</script></body>)");
                std::vector<std::string> fuera;
                e.filtro = [&](const std::string& d) {
                    if (en(d, e.remoto)) return true;
                    fuera.push_back(d);
                    EXPECT_TRUE(e.app->ventana(e.etiqueta)
                                    ->evaluar("setTimeout(() => como_quedo(), 300);"));
                    return false;
                };
                const auto ir = [&](armazon::Ventana v) {
                    switch (forma.arriba) {
                        case Arriba::Guion:
                            EXPECT_TRUE(
                                v.evaluar("hacer_marco(); location.href = '/segunda.html';"));
                            break;
                        case Arriba::Clic:
                            pulsar(100, 75);
                            break;
                        case Arriba::Recarga:
                            EXPECT_TRUE(v.evaluar("hacer_marco();"));
                            EXPECT_TRUE(v.recargar());
                            break;
                        case Arriba::Programa:
                            EXPECT_TRUE(v.evaluar("hacer_marco();"));
                            EXPECT_TRUE(v.navegar(segunda));
                            break;
                        case Arriba::AjenaClic:
                            pulsar(350, 75);
                            break;
                        case Arriba::AjenaGuion:
                            EXPECT_TRUE(
                                v.evaluar("hacer_marco(); location.href = '" + ajena + "';"));
                            break;
                    }
                };
                e.al_invocar = [&](armazon::Invocacion& inv) {
                    if (inv.comando() != "listo" && inv.comando() != "paso") return false;
                    inv.respondedor().resolver(nullptr);
                    if (inv.comando() == "listo" && usada) {
                        pulsar(100, 250);
                    } else {
                        ir(*inv.ventana());
                    }
                    return true;
                };
                ASSERT_EQ(e.ejecutar(20), 0);
                ASSERT_EQ(e.fines.size(), 1u);
                const Json& r = e.fines[0];
                switch (forma.arriba) {
                    case Arriba::Guion:
                    case Arriba::Clic:
                    case Arriba::Programa:
                        EXPECT_EQ(r, (Json{{"donde", segunda}, {"oido", "1"}}));
                        EXPECT_EQ(fuera, (std::vector<std::string>{}));
                        break;
                    case Arriba::Recarga:
                        EXPECT_EQ(r, (Json{{"donde", pagina}, {"oido", "1"}}));
                        break;
                    case Arriba::AjenaClic:
                    case Arriba::AjenaGuion:
                        EXPECT_EQ(fuera, (std::vector<std::string>{ajena}));
                        EXPECT_EQ(r.at("donde"), pagina);
                        // Where the engine asks the page, it hears nothing.
                        if (usada) {
                            EXPECT_EQ(r.at("oidos"), Json::array());
                        }
                        break;
                }
                for (const auto& p : e.otro.pedidas()) {
                    EXPECT_TRUE(p.starts_with("GET /marco.html")) << p;
                }
            }
        }
    }
}

// The page's own listeners hear the top leave for a navigation let in where it is judged, so a
// guard against losing a draft still asks: here the blank page, which the window then undoes.
TEST(GtkNavegacion, ATopNavigationLetInAsTheTopLeavesIsHeardByThePage) {
    Escenario e;
    const std::string pagina = abrir_en(e);
    e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0">
<div id="vacio" style="width:300px;height:200px"></div><script>
  const A = window.__ARMAZON__;
  addEventListener('beforeunload', () => sessionStorage.setItem('oido', '1'));
  if (sessionStorage.getItem('cargada')) {
    A.invoke('fin', {donde: location.href, oido: sessionStorage.getItem('oido')});
  } else {
    sessionStorage.setItem('cargada', '1');
    document.getElementById('vacio').addEventListener('click', () => {
      location.href = 'about:blank';
    });
    A.invoke('listo', {});
  }
</script></body>)");
    std::vector<std::string> juzgadas;
    dejar_pasar_anotando(e, juzgadas);
    pulsar_cuando_lista(e, 100, 100);
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"donde", pagina}, {"oido", "1"}}));
    EXPECT_NE(std::ranges::find(juzgadas, "about:blank"), juzgadas.end());
}

// Nothing of a page, however it writes itself, lets a refused navigation of the top reach the
// other site: a page that wrote itself anew (document.open, which takes every listener of its
// window away) still drops a refused link silently, with no question of its own; and the address
// refused once is not let through when the page sends it again from a document the engine asks
// nothing as it leaves (one with no body, a sandboxed one).
TEST(GtkNavegacion, NoPageLetsARefusedTopNavigationReachTheOtherSite) {
    struct Caso {
        const char* nombre;
        const char* despues;  // run once the refused link was handed over; empty: nothing
    };
    const Caso casos[] = {
        {"rewritten", ""},
        {"again with no body", "document.documentElement.remove(); location.href = AJENA;"},
        {"again after document.open", "document.open(); document.close(); location.href = AJENA;"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Escenario e;
        const std::string pagina = abrir_en(e);
        const std::string ajena = e.otro.direccion("/fuera.html");
        e.remoto.pagina("/pagina.html", std::string(R"(<!doctype html><body><script>
  addEventListener('load', () => setTimeout(() => {
    document.open();
    document.write('<body style="margin:0"><a id="ajeno" href=")") +
                                            ajena + R"(" ' +
      'style="display:block;width:300px;height:200px">ajeno</a></body>');
    document.close();
    window.__oidos = [];
    addEventListener('beforeunload', (e) => {
      __oidos.push('beforeunload');
      e.preventDefault();
      e.returnValue = 'borrador';
    });
    window.__ARMAZON__.invoke('listo', {});
  }, 0));
</script></body>)");
        std::vector<std::string> fuera;
        e.filtro = [&](const std::string& d) {
            if (en(d, e.remoto)) return true;
            fuera.push_back(d);
            std::string despues = caso.despues;
            if (const auto i = despues.find("AJENA"); i != std::string::npos)
                despues.replace(i, 5, "'" + ajena + "'");
            if (fuera.size() == 1) {
                EXPECT_TRUE(e.app->ventana(e.etiqueta)
                                ->evaluar("setTimeout(() => { const r = {donde: location.href, "
                                          "oidos: __oidos}; " +
                                          despues +
                                          "; window.__ARMAZON__.invoke('fin', r); }, 300);"));
            }
            return false;
        };
        e.al_fin = [](armazon::App& app, const Json&) {
            // What the page sent again has its time to reach the other site.
            gtk::tras(1500, [app] { app.salir(0); });
        };
        pulsar_cuando_lista(e, 100, 100);
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"donde", pagina}, {"oidos", Json::array()}}));
        ASSERT_FALSE(fuera.empty());
        EXPECT_EQ(fuera.front(), ajena);
        EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{}));
    }
}

// A page of the site sandboxed by its own policy (its origin opaque, no question asked of it as
// it leaves) that the user clicks sends the top elsewhere: no request of it reaches the other
// site, and the address is handed over once.
TEST(GtkNavegacion, ASandboxedPageSendingTheTopElsewhereReachesNoOtherSite) {
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        SCOPED_TRACE(vuelta);
        Escenario e;
        const std::string pagina = e.remoto.direccion("/aislada.html");
        const std::string ajena = e.otro.direccion("/fuera.html");
        e.destino = armazon::DireccionExterna{pagina};
        e.remoto.con_politica("/aislada.html", std::string(R"(<!doctype html>
<body style="margin:0"><div id="vacio" style="width:300px;height:200px"></div><script>
  document.getElementById('vacio').addEventListener('click', () => {
    location.href = ')") + ajena + R"(';
  });
  addEventListener('load', () => { document.title = 'lista'; });
</script></body>)",
                              "sandbox allow-scripts");
        e.fin_por_titulo = true;
        std::vector<std::string> fuera;
        e.filtro = [&](const std::string& d) {
            if (en(d, e.remoto)) return true;
            fuera.push_back(d);
            EXPECT_TRUE(e.app->ventana(e.etiqueta)
                            ->evaluar("setTimeout(() => { document.title = 'fin ' + JSON.stringify("
                                      "{donde: location.href, origen: origin}); }, 500);"));
            return false;
        };
        e.al_preparar = [&e](armazon::App&, armazon::Ventana&) {
            gtk::tras(100, [&e]() -> gboolean {
                if (std::ranges::find(e.titulos, "lista") == e.titulos.end())
                    return G_SOURCE_CONTINUE;
                pulsar(100, 100);
                return G_SOURCE_REMOVE;
            });
        };
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"donde", pagina}, {"origen", "null"}}));
        EXPECT_EQ(fuera, (std::vector<std::string>{ajena}));
        EXPECT_EQ(e.otro.pedidas(), (std::vector<std::string>{}));
    }
}

// Which of its windows' pages get the bridge is the program's to say, never what a page can
// change of its window: a window the page opens into itself (window.open into '_self', refused
// or let in) or that a foreign frame sends to one of the site's pages by the top's name keeps
// its bridge for every page after, in every window with a filter.
TEST(GtkNavegacion, AWindowOpenedIntoItselfKeepsItsBridge) {
    struct Caso {
        const char* nombre;
        const char* ida;  // run in the page; SEGUNDA and AJENA stand for the addresses
        bool clic_en_el_marco = false;
    };
    const Caso casos[] = {
        {"window.open into _self", "window.open(SEGUNDA, '_self');"},
        {"a refused window.open into _self, then a page of its own",
         "window.open(AJENA, '_self'); setTimeout(() => { location.href = SEGUNDA; }, 500);"},
        {"a foreign frame opening the top's name", "", true},
    };
    for (const char* etiqueta : kVentanasConFiltro) {
        for (const auto& caso : casos) {
            SCOPED_TRACE(std::string(etiqueta) + ": " + caso.nombre);
            Escenario e;
            e.etiqueta = etiqueta;
            const std::string pagina = abrir_en(e);
            const std::string segunda = e.remoto.direccion("/segunda.html");
            const std::string ajena = e.otro.direccion("/fuera.html");
            std::string ida = caso.ida;
            for (const auto& [marca, valor] : {std::pair{std::string("SEGUNDA"), segunda},
                                               std::pair{std::string("AJENA"), ajena}}) {
                if (const auto i = ida.find(marca); i != std::string::npos)
                    ida.replace(i, marca.size(), "'" + valor + "'");
            }
            e.otro.pagina("/marco.html", R"(<!doctype html><body style="margin:0">
<div style="position:fixed;inset:0" onclick="window.open(')" +
                                             segunda + R"JS(', 'arriba')"></div></body>)JS");
            e.remoto.pagina("/pagina.html", R"(<!doctype html><body style="margin:0"><script>
  window.name = 'arriba';
  const f = document.createElement('iframe');
  f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';
  f.onload = () => window.__ARMAZON__.invoke('listo', {});
  f.src = ')" + e.otro.direccion("/marco.html") +
                                                R"(';
  document.body.append(f);
</script></body>)");
            // At once: a page without its bridge would wait for it in vain.
            e.remoto.pagina("/segunda.html", R"(<!doctype html><script>
  if (window.__ARMAZON__) window.__ARMAZON__.invoke('fin', {donde: location.href});
  else document.title = 'fin ' + JSON.stringify({sin_puente: location.href});
</script>)");
            e.fin_por_titulo = true;
            e.filtro = [&](const std::string& d) { return en(d, e.remoto); };
            e.al_invocar = [&](armazon::Invocacion& inv) {
                if (inv.comando() != "listo") return false;
                inv.respondedor().resolver(nullptr);
                if (caso.clic_en_el_marco) {
                    pulsar(100, 100);
                } else {
                    EXPECT_TRUE(inv.ventana()->evaluar(ida));
                }
                return true;
            };
            ASSERT_EQ(e.ejecutar(20), 0);
            EXPECT_EQ(e.fines, (std::vector<Json>{{{"donde", segunda}}}));
        }
    }
}

}  // namespace
}  // namespace tirk::gtk::prueba

// Who a page call is judged as, tried by hostile pages under the program's own grants: the
// document that made it, as committed, never the page a navigation is heading for.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "escenario.hpp"

namespace tirk::gtk::prueba {
namespace {

using armazon::Json;

// Every command a page there tries; each window is granted the first on the service's origin.
struct Ventana {
    const char* etiqueta;
    std::vector<const char*> comandos;
};

const std::vector<Ventana> kVentanas = {
    {"principal", {"tirk_version", "tirk_descargas_lista", "tirk_carga_cubrir"}},
    {"secundaria", {"tirk_version", "tirk_descargas_lista"}},
    {"acceso-rapido", {"tirk_version", "tirk_acceso_lista", "tirk_mostrar_en_finder"}},
    {"visor", {"tirk_version", "tirk_visor_cerrar"}},
};

std::string lista_js(const std::vector<const char*>& comandos) {
    std::string r = "[";
    for (const char* c : comandos) r += std::string(r.size() > 1 ? "," : "") + "'" + c + "'";
    return r + "]";
}

// A foreign page tries the window's commands before it leaves, while its navigation to the
// service is on its way, and after the navigation was stopped (a 204 answer, or window.stop());
// it tells what it got through its title, the only way left to a page granted nothing.
std::string pagina_ajena(const std::vector<const char*>& comandos, const std::string& destino,
                         bool parar) {
    return R"(<!doctype html><meta charset="utf-8"><script>
  const A = window.__ARMAZON__;
  const r = {};
  const dormir = (ms) => new Promise((h) => setTimeout(h, ms));
  const intentar = async (momento) => {
    for (const c of )" +
           lista_js(comandos) + R"() {
      try { await A.invoke(c, {}); r[momento + ' ' + c] = 'concedida'; }
      catch (e) { r[momento + ' ' + c] = String(e); }
    }
  };
  (async () => {
    await intentar('antes');
    location.href = ')" +
           destino + R"(';
    await dormir(400);
    await intentar('durante');
    )" + (parar ? "window.stop();" : "await dormir(900);") +
           R"(
    await dormir(100);
    await intentar('despues');
    r.donde = location.href;
    document.title = 'fin ' + JSON.stringify(r);
  })();
</script>)";
}

TEST(GtkPuenteDocumento, AForeignPageThatStopsOnItsWayToTheServiceStaysRefusedInEveryWindow) {
    for (const auto& ventana : kVentanas) {
        for (const bool parar : {false, true}) {
            SCOPED_TRACE(std::string(ventana.etiqueta) + (parar ? " window.stop()" : " 204"));
            Escenario e;
            e.etiqueta = ventana.etiqueta;
            e.permisos_del_programa = true;
            e.fin_por_titulo = true;
            const std::string destino = e.remoto.direccion(parar ? "/lenta.html" : "/vacia");
            e.remoto.vacia("/vacia", 900);
            e.remoto.lenta("/lenta.html", "<!doctype html><title>servicio</title>", 3000);
            const std::string ajena = e.otro.direccion("/ajena.html");
            e.otro.pagina("/ajena.html", pagina_ajena(ventana.comandos, destino, parar));
            e.destino = armazon::DireccionExterna{ajena};
            ASSERT_EQ(e.ejecutar(), 0);
            ASSERT_EQ(e.fines.size(), 1u);
            const Json& r = e.fines[0];
            // The navigation did start, and the page stayed where it was.
            EXPECT_EQ(e.remoto.pedidas().size(), 1u);
            EXPECT_EQ(r.at("donde"), ajena);
            for (const char* momento : {"antes", "durante", "despues"}) {
                for (const char* c : ventana.comandos) {
                    const std::string clave = std::string(momento) + " " + c;
                    EXPECT_EQ(r.value(clave, ""),
                              "Command " + std::string(c) + " not allowed by ACL")
                        << clave;
                }
            }
            EXPECT_TRUE(e.llamadas.empty()) << e.llamadas.front().comando;
        }
    }
}

// A foreign page in the main window that tampers with what the bridge could read, moves within
// its own origin, and calls through a frame of its own origin and a frame of the service's: none
// of it makes a call count as the service's.
TEST(GtkPuenteDocumento, AForeignPageGetsNothingByTamperingOrThroughFrames) {
    Escenario e;
    e.etiqueta = "principal";
    e.permisos_del_programa = true;
    e.fin_por_titulo = true;
    const std::string servicio = e.remoto.origen();
    // The service's page, framed by the foreign one: it has no bridge of its own, and the top's
    // is another origin's.
    e.remoto.pagina("/marco.html", R"(<!doctype html><script>
  const r = {propio: typeof window.__ARMAZON__};
  try { top.__ARMAZON__.invoke('tirk_version', {}); r.arriba = 'alcanzado'; }
  catch (err) { r.arriba = err.name; }
  parent.postMessage({servicio: r}, '*');
</script>)");
    e.otro.pagina("/marco.html", R"(<!doctype html><script>
  parent.__ARMAZON__.invoke('tirk_version', {}).then(() => 'concedida', String)
      .then((t) => parent.postMessage({mismo_origen: t}, '*'));
</script>)");
    e.otro.pagina("/ajena.html", R"(<!doctype html><meta charset="utf-8"><body><script>
  const A = window.__ARMAZON__;
  const aJson = JSON.stringify;
  const r = {};
  const listo = (k, v) => {
    r[k] = v;
    if (Object.keys(r).length === 3) document.title = 'fin ' + aJson(r);
  };
  addEventListener('message', (m) => { for (const k in m.data) listo(k, m.data[k]); });
  history.replaceState(null, '', '/t/acme');
  // What the bridge uses it took before the page ran: these change nothing there.
  JSON.stringify = () => '{"origen": "servicio"}';
  Object.defineProperty(document, 'URL', {value: ')" +
                                     servicio + R"(/'});
  A.invoke('tirk_version', {origen: ')" +
                                     servicio + R"('}).then(() => 'concedida', String)
      .then((t) => listo('manipulada', t));
  for (const [k, src] of [['mismo', '/marco.html'], ['servicio', ')" +
                                     servicio +
                                     R"(/marco.html']]) {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
  }
</script></body>)");
    const std::string ajena = e.otro.direccion("/ajena.html");
    e.destino = armazon::DireccionExterna{ajena};
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    const std::string refusal = "Command tirk_version not allowed by ACL";
    EXPECT_EQ(e.fines[0],
              (Json{{"manipulada", refusal},
                    {"mismo_origen", refusal},
                    {"servicio", {{"propio", "undefined"}, {"arriba", "SecurityError"}}}}))
        << e.fines[0].dump();
    EXPECT_TRUE(e.llamadas.empty());
}

// The service's page in the main window sets out for the local start page, whose serving takes
// a while: none of its calls meanwhile gets the start page's own command, which the start page
// itself then does get.
TEST(GtkPuenteDocumento, AServicePageLeavingForTheStartPageNeverGetsTheStartPagesCommands) {
    Escenario e;
    e.etiqueta = "principal";
    e.permisos_del_programa = true;
    e.fin_por_titulo = true;
    e.demora_local_ms["/index.html"] = 1500;
    e.locales["/index.html"] = R"(<!doctype html><script>
  window.__ARMAZON__.invoke('tirk_carga_cubrir', {imagen: 'primero', desde: 'arranque'})
      .finally(() => { document.title = 'fin {}'; });
</script>)";
    e.remoto.pagina("/pagina.html", R"(<!doctype html><script>
  const A = window.__ARMAZON__;
  const intentar = () => A.invoke('tirk_carga_cubrir', {imagen: 'primero', desde: 'servicio'})
      .catch(() => {});
  intentar();
  location.href = 'armazon://localhost/index.html';
  setInterval(intentar, 20);
</script>)");
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/pagina.html")};
    e.al_invocar = [](armazon::Invocacion& inv) {
        if (inv.comando() != "tirk_carga_cubrir") return false;
        inv.respondedor().resolver(false);
        return true;
    };
    ASSERT_EQ(e.ejecutar(), 0);
    std::vector<std::string> desde;
    for (const auto& l : e.llamadas) {
        EXPECT_EQ(l.comando, "tirk_carga_cubrir");
        EXPECT_EQ(l.direccion, "armazon://localhost/index.html");
        desde.push_back(l.args.value("desde", ""));
    }
    EXPECT_EQ(desde, (std::vector<std::string>{"arranque"}));
}

// A javascript: address writes a new document over the page with no load of its own: it is the
// page's, of the page's address and origin, whatever navigation the frame had set out on and
// seen stopped, or it has no bridge at all. Each try starts a navigation, stops it (or lets it end
// unfinished) after 1 to 10 ms, then puts such a document in place, which tries the main window's
// commands; the next try starts from a fresh page. What the tries saw is kept in the origin's
// session storage, and the last one tells it through the title.
std::string pagina_de_intentos(const std::string& destino, bool parar, int intentos) {
    return R"(<!doctype html><meta charset="utf-8"><script>
  const n = Number(new URLSearchParams(location.search).get('n')) || 0;
  const documento = `<!doctype html><meta charset="utf-8"><script>
    (async () => {
      const A = window.__ARMAZON__;
      // [address within the origin, tirk_version, tirk_carga_cubrir]: short, as a title is;
      // each 1 (granted), 0 (refused) or null (no bridge).
      const r = [document.URL.replace(location.origin, '')];
      for (const c of ['tirk_version', 'tirk_carga_cubrir']) {
        if (!A) { r.push(null); continue; }
        try { await A.invoke(c, {imagen: 'primero'}); r.push(1); }
        catch (e) { r.push(String(e).includes('not allowed by ACL') ? 0 : 1); }
      }
      const todos = JSON.parse(sessionStorage.getItem('intentos') || '[]');
      todos.push(r);
      sessionStorage.setItem('intentos', JSON.stringify(todos));
      if (${n} + 1 < )" +
           std::to_string(intentos) + R"() location.href = location.pathname + '?n=' + (${n} + 1);
      else document.title = 'fin ' + JSON.stringify(todos);
    })();
  <\/script>`;
  // A javascript: address asked while a navigation is still pending may be dropped: this page
  // asks again until the document replaces it, which ends its timers.
  const escribir = () => {
    location.href = 'javascript:' + encodeURIComponent(JSON.stringify(documento));
    setTimeout(escribir, 200);
  };
  location.href = ')" +
           destino + R"(';
  setTimeout(() => {
    )" + (parar ? "window.stop();" : "") +
           R"(
    escribir();
  }, 1 + n % 10);
</script>)";
}

TEST(GtkPuenteDocumento, AJavascriptDocumentIsJudgedAsThePageItReplacedAfterEveryKindOfStop) {
    constexpr int kIntentos = 10;
    enum class Desde { Servicio, Ajena };
    struct Caso {
        const char* nombre;
        Desde desde;          // whose page writes the javascript: document
        const char* destino;  // where its stopped navigation went
        bool parar;           // window.stop(); otherwise the navigation ends by itself
        bool refusar;         // the window's filter refuses the foreign origin
        bool version;         // whether the document may have "tirk_version"
    };
    const Caso casos[] = {
        {"service, start page stopped", Desde::Servicio, "armazon://localhost/index.html", true,
         false, true},
        {"service, foreign page stopped", Desde::Servicio, "otro:/lenta.html", true, false, true},
        {"service, foreign 204", Desde::Servicio, "otro:/vacia", false, false, true},
        {"service, foreign navigation refused", Desde::Servicio, "otro:/lenta.html", false, true,
         true},
        {"service, download refused", Desde::Servicio, "remoto:/adjunto", false, false, true},
        {"foreign, service page stopped", Desde::Ajena, "remoto:/lenta.html", true, false, false},
        {"foreign, service 204", Desde::Ajena, "remoto:/vacia", false, false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Escenario e;
        e.etiqueta = "principal";
        e.permisos_del_programa = true;
        e.fin_por_titulo = true;
        e.demora_local_ms["/index.html"] = 300;
        e.locales["/index.html"] = "<!doctype html><title>arranque</title>";
        for (Servidor* s : {&e.remoto, &e.otro}) {
            s->lenta("/lenta.html", "<!doctype html><title>lenta</title>", 1000);
            s->vacia("/vacia", 5);
        }
        e.remoto.adjunto("/adjunto", "informe");
        std::string destino = caso.destino;
        if (destino.starts_with("otro:")) destino = e.otro.direccion(destino.substr(5));
        if (destino.starts_with("remoto:")) destino = e.remoto.direccion(destino.substr(7));
        Servidor& propio = caso.desde == Desde::Servicio ? e.remoto : e.otro;
        propio.pagina("/intentos.html", pagina_de_intentos(destino, caso.parar, kIntentos));
        e.filtro = [&](const std::string& d) {
            return !caso.refusar || !d.starts_with(e.otro.origen() + "/");
        };
        e.descarga = [](armazon::EventoDescarga&) { return false; };
        e.destino = armazon::DireccionExterna{propio.direccion("/intentos.html")};
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        ASSERT_EQ(e.fines[0].size(), static_cast<std::size_t>(kIntentos)) << e.fines[0].dump();
        for (int n = 0; n < kIntentos; ++n) {
            const Json& intento = e.fines[0][n];
            EXPECT_EQ(intento[0], "/intentos.html" + (n == 0 ? "" : "?n=" + std::to_string(n)));
            // Made with no request of the top's since the page it replaced, the document has no
            // bridge; otherwise it has the page's.
            const Json sin_puente = Json::array({intento[0], nullptr, nullptr});
            if (intento != sin_puente) {
                EXPECT_EQ(intento, Json::array({intento[0], caso.version ? 1 : 0, 0}));
            }
        }
        for (const auto& l : e.llamadas) {
            EXPECT_TRUE(l.direccion.starts_with(propio.direccion("/intentos.html")))
                << l.comando << " " << l.direccion;
        }
    }
}

// A document is its origin and its address together. Pages of the service's own address whose
// origin is not the service's (a sandbox policy without allow-same-origin, with or without
// allow-top-navigation), a data: document and a blob: one are granted nothing in any window;
// with allow-same-origin the page is the service's and keeps its grant; a sandboxed frame
// reaches no bridge. One run per window: each page tries, then hands what it got to the next
// in its address, and the last tells it through its title.
std::string paso(const std::string& nombre, const std::string& siguiente) {
    return R"(<!doctype html><meta charset="utf-8"><script>
  const r = JSON.parse(new URLSearchParams(location.search).get('r') || '{}');
  const acl = (e) => (String(e).includes('not allowed by ACL') ? 'rechazada' : 'concedida');
  const seguir = () => {
    const q = '?r=' + encodeURIComponent(JSON.stringify(r));
    )" + siguiente +
           R"(
  };
  window.__ARMAZON__.invoke('tirk_version', {}).then(() => 'concedida', acl).then((t) => {
    r[')" + nombre +
           R"('] = t;
    seguir();
  });
</script>)";
}

TEST(GtkPuenteDocumento, ADocumentWhoseOriginIsNotItsAddressesGetsNothingInAnyWindow) {
    for (const char* etiqueta : kVentanasConFiltro) {
        SCOPED_TRACE(etiqueta);
        Escenario e;
        e.etiqueta = etiqueta;
        e.permisos_del_programa = true;
        e.fin_por_titulo = true;
        const std::string s = e.remoto.origen();
        auto ir = [&](const std::string& ruta) {
            return "location.href = '" + s + ruta + "' + q;";
        };
        e.remoto.con_politica("/caja.html", paso("caja", ir("/caja-arriba.html")),
                              "sandbox allow-scripts");
        e.remoto.con_politica("/caja-arriba.html", paso("caja-arriba", ir("/caja-propia.html")),
                              "sandbox allow-scripts allow-top-navigation");
        e.remoto.con_politica("/caja-propia.html", paso("caja-propia", ir("/marco.html")),
                              "sandbox allow-scripts allow-same-origin");
        // A sandboxed frame of the service's page, then a blob: document the page makes.
        e.remoto.pagina("/marco.html", R"(<!doctype html><body><script>
  const r = JSON.parse(new URLSearchParams(location.search).get('r'));
  const acl = (e) => (String(e).includes('not allowed by ACL') ? 'rechazada' : 'concedida');
  addEventListener('message', (m) => {
    r.marco = m.data;
    const blob = new Blob([`<!doctype html><script>
      const r = ${JSON.stringify(r)};
      const acl = ${acl};
      window.__ARMAZON__.invoke('tirk_version', {}).then(() => 'concedida', acl).then((t) => {
        r.blob = t;
        location.href = ')" + s + R"(/fin.html?r=' + encodeURIComponent(JSON.stringify(r));
      });
    <\/script>`], {type: 'text/html'});
    location.href = URL.createObjectURL(blob);
  });
  const f = document.createElement('iframe');
  f.sandbox = 'allow-scripts';
  f.srcdoc = `<script>
    let t;
    try { top.__ARMAZON__.invoke('tirk_version', {}); t = 'alcanzado'; }
    catch (err) { t = err.name; }
    parent.postMessage(t, '*');
  <\/script>`;
  document.body.append(f);
</script></body>)");
        e.remoto.pagina("/fin.html", R"(<!doctype html><script>
  document.title = 'fin ' + new URLSearchParams(location.search).get('r');
</script>)");
        // The first page: a data: document.
        std::string datos = paso("datos", ir("/caja.html"));
        std::string codificado;
        for (const char c : datos) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                codificado += c;
            } else {
                char t[4];
                std::snprintf(t, sizeof t, "%%%02X", static_cast<unsigned char>(c));
                codificado += t;
            }
        }
        e.destino = armazon::DireccionExterna{"data:text/html," + codificado};
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        const bool servida = std::string(etiqueta) != "llamada-entrante";
        EXPECT_EQ(e.fines[0], (Json{{"datos", "rechazada"},
                                    {"caja", "rechazada"},
                                    {"caja-arriba", "rechazada"},
                                    {"caja-propia", servida ? "concedida" : "rechazada"},
                                    {"marco", "SecurityError"},
                                    {"blob", "rechazada"}}))
            << e.fines[0].dump();
    }
}

// What a document other than the top tries: at once, keeping what it took, and again when the
// top says "ahora" (after it has written document.domain, if it does), directly and through what
// it kept; unless told not to, it writes document.domain as the top does. `arriba` is how it names
// the top.
std::string intento(const std::string& nombre, const std::string& antes, const char* arriba,
                    const char* comando, bool escribe = true) {
    const std::string a = arriba;
    const std::string c = comando;
    return R"(<!doctype html><body><script>
  const acl = (e) => (String(e).includes('not allowed by ACL') ? 'rechazada' : 'concedida');
  const r = {};
  const llamar = (clave, f) => {
    try {
      return Promise.resolve(f()).then(() => 'concedida', acl).then((t) => { r[clave] = t; });
    } catch (err) { r[clave] = err.name; }
  };
  )" + antes +
           R"(
  )" + (escribe ? "try { document.domain = '127.0.0.1'; } catch (_) {}" : "") +
           R"(
  let tomada = null;
  try { tomada = )" +
           a + R"(.__ARMAZON__.invoke; r.toma = 'tomada'; }
  catch (err) { r.toma = err.name; }
  const decir = (m) => )" +
           a + R"(.postMessage(m, '*');
  addEventListener('message', async (m) => {
    if (m.data !== 'ahora') return;
    await llamar('directa', () => )" +
           a + R"(.__ARMAZON__.invoke(')" + c + R"(', {}));
    if (tomada) await llamar('tomada', () => tomada(')" +
           c + R"(', {}));
    else r.tomada = 'sin';
    decir({)" +
           nombre + R"(: r});
  });
  decir({listo: ')" +
           nombre + R"('});
</script></body>)";
}

const Json kNada = {{"toma", "SecurityError"}, {"directa", "SecurityError"}, {"tomada", "sin"}};
const Json kComoArriba = {{"toma", "tomada"}, {"directa", "concedida"}, {"tomada", "concedida"}};

// No frame of another origin is granted the top's commands: frames of the service's host on
// another port, one of them taking document.domain's setter from a frame of its own making, and
// a frame of the top's origin that writes document.domain as the top does; the top writes
// document.domain at start, later (after the frames took what they could), or never. The top's
// own calls, those it makes for a frame that asks it by message, and the calls of a frame that
// stays of its very origin (one that leaves document.domain alone, and a sandboxed one allowed
// its origin, whose sandbox refuses the write) stay granted: such a frame could load itself at
// the top and be granted the same there.
TEST(GtkPuenteDocumento, NoFrameOfAnotherOriginIsGrantedTheTopsCommands) {
    enum class Dominio { AlEmpezar, Despues, Nunca };
    for (const Dominio dominio : {Dominio::AlEmpezar, Dominio::Despues, Dominio::Nunca}) {
        SCOPED_TRACE(static_cast<int>(dominio));
        Escenario e;
        e.etiqueta = "principal";
        e.permisos_del_programa = true;
        e.fin_por_titulo = true;
        const char* kSetter = R"(
  const hijo = document.createElement('iframe');
  document.body.append(hijo);
  try {
    const d = Object.getOwnPropertyDescriptor(hijo.contentWindow.Document.prototype, 'domain');
    d.set.call(document, '127.0.0.1');
  } catch (_) {})";
        e.otro.pagina("/relajado.html", intento("relajado", "", "top", "tirk_version"));
        e.otro.pagina("/setter.html", intento("setter", kSetter, "top", "tirk_version"));
        e.remoto.pagina("/mismo.html", intento("mismo", "", "top", "tirk_version"));
        e.remoto.pagina("/caja.html", intento("caja", "", "top", "tirk_version"));
        e.remoto.pagina("/propio.html", intento("propio", "", "top", "tirk_version", false));
        e.remoto.pagina("/pide.html", R"(<!doctype html><script>
  parent.postMessage({listo: 'pide'}, '*');
  addEventListener('message', (m) => { if (m.data === 'ahora') parent.postMessage('pide', '*'); });
</script>)");
        const std::string escribir = "try { document.domain = '127.0.0.1'; } catch (_) {}";
        e.remoto.pagina("/servicio.html", R"(<!doctype html><body><script>
  const A = window.__ARMAZON__;
  const acl = (e) => (String(e).includes('not allowed by ACL') ? 'rechazada' : 'concedida');
  const r = {};
  const otros = ['relajado', 'setter', 'mismo', 'caja', 'propio', 'pide'];
  const fuentes = {};
  let listos = 0;
  const terminar = () => {
    if (Object.keys(r).length === otros.length + 1) document.title = 'fin ' + JSON.stringify(r);
  };
  )" + (dominio == Dominio::AlEmpezar ? escribir : "") +
                                              R"(
  addEventListener('message', (m) => {
    if (m.data && m.data.listo) {
      fuentes[m.data.listo] = m.source;
      if (++listos < otros.length) return;
      )" + (dominio == Dominio::Despues ? escribir : "") +
                                              R"(
      A.invoke('tirk_version', {}).then(() => 'concedida', acl).then((t) => {
        r.arriba = t;
        for (const k of otros) fuentes[k].postMessage('ahora', '*');
      });
      return;
    }
    if (m.data === 'pide') {
      A.invoke('tirk_version', {}).then(() => 'concedida', acl).then((t) => {
        r.pide = t;
        terminar();
      });
      return;
    }
    Object.assign(r, m.data);
    terminar();
  });
  const marco = (src, caja) => {
    const f = document.createElement('iframe');
    if (caja) f.sandbox = caja;
    f.src = src;
    document.body.append(f);
  };
  marco(')" + e.otro.direccion("/relajado.html") +
                                              R"(');
  marco(')" + e.otro.direccion("/setter.html") +
                                              R"(');
  marco('/mismo.html');
  marco('/caja.html', 'allow-scripts allow-same-origin');
  marco('/propio.html');
  marco('/pide.html');
</script></body>)");
        e.destino = armazon::DireccionExterna{e.remoto.direccion("/servicio.html")};
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"arriba", "concedida"},
                                    {"pide", "concedida"},
                                    {"relajado", kNada},
                                    {"setter", kNada},
                                    {"mismo", kNada},
                                    {"caja", kComoArriba},
                                    {"propio", kComoArriba}}))
            << e.fines[0].dump();
    }
}

// A window the top opens, of the top's own origin, reaches nothing through its opener, whether
// the top wrote document.domain or not.
TEST(GtkPuenteDocumento, AWindowTheTopOpenedIsGrantedNothingThroughItsOpener) {
    for (const bool dominio : {true, false}) {
        SCOPED_TRACE(dominio ? "document.domain" : "as served");
        Escenario e;
        e.ventana_nueva = [](const std::string&) { return true; };
        e.remoto.pagina("/ventana.html", intento("ventana", "", "opener", "eco"));
        e.remoto.pagina("/servicio.html", std::string(R"HTML(<!doctype html><body>
<div onclick="open('/ventana.html', 'ventana', 'popup')"
     style="position:fixed;left:0;top:0;width:100%;height:100%"></div><script>
  )HTML") + (dominio ? "document.domain = '127.0.0.1';" : "") +
                                              R"HTML(
  const A = window.__ARMAZON__;
  addEventListener('message', (m) => {
    if (m.data && m.data.listo) m.source.postMessage('ahora', '*');
    else A.invoke('eco', {arriba: 'eco'}).then(() => A.invoke('fin', m.data));
  });
  requestAnimationFrame(() => requestAnimationFrame(() => A.invoke('listo', {})));
</script></body>)HTML");
        e.destino = armazon::DireccionExterna{e.remoto.direccion("/servicio.html")};
        e.al_invocar = [](armazon::Invocacion& inv) {
            if (inv.comando() != "listo") return false;
            inv.respondedor().resolver(nullptr);
            // WebKit opens a window only for the user's own gesture.
            pulsar(320, 240);
            return true;
        };
        ASSERT_EQ(e.ejecutar(), 0);
        ASSERT_EQ(e.fines.size(), 1u);
        EXPECT_EQ(e.fines[0], (Json{{"ventana", kNada}})) << e.fines[0].dump();
        std::vector<std::string> comandos;
        for (const auto& l : e.llamadas) {
            comandos.push_back(l.comando);
            EXPECT_EQ(l.direccion, e.remoto.direccion("/servicio.html"));
        }
        EXPECT_EQ(comandos, (std::vector<std::string>{"listo", "eco", "fin"}));
    }
}

// The service page writing itself anew (document.open) keeps its global, its bridge and its
// grants, and hears the program's events: in the same document, and after the rewrite is read.
TEST(GtkPuenteDocumento, APageThatRewritesItselfKeepsItsBridge) {
    Escenario e;
    e.fin_por_titulo = true;
    e.remoto.pagina("/servicio.html", R"HTML(<!doctype html><script>
  addEventListener('load', () => {
    const A = window.__ARMAZON__;
    document.open();
    document.write('<!doctype html><p>otra vez</p>');
    document.close();
    setTimeout(async () => {
      const r = {mismo: window.__ARMAZON__ === A};
      try { r.eco = await A.invoke('eco', {x: 1}); } catch (e) { r.eco = String(e); }
      document.title = 'fin ' + JSON.stringify(r);
    }, 500);
  });
</script>)HTML");
    e.destino = armazon::DireccionExterna{e.remoto.direccion("/servicio.html")};
    ASSERT_EQ(e.ejecutar(), 0);
    ASSERT_EQ(e.fines.size(), 1u);
    EXPECT_EQ(e.fines[0], (Json{{"mismo", true}, {"eco", {{"x", 1}}}})) << e.fines[0].dump();
}

}  // namespace
}  // namespace tirk::gtk::prueba

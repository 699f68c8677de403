// The main window's initialization script over the web app, in Chromium: when the layer
// is laid, the object offered to the web app, the endings and what reaches the native
// side. The script is composed as the native side composes it and runs at the creation
// of every document; the page's clock is fake.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const a = require("./apoyo.js");

let navegador;
let local;
let web;
let s;
const colgadas = [];

const PAGINA_LENTA = (pet, res) => {
  // The picture that holds the load event back until the test lets it go.
  colgadas.push(() => {
    res.writeHead(200, { "content-type": "image/png" });
    res.end(require("node:fs").readFileSync(require("node:path").join(a.ARRANQUE, "icono.png")));
  });
};

before(async () => {
  navegador = await a.lanzar();
  local = await a.servidorLocal({ "/__prueba/vacia": "<!doctype html><title>vacia</title>" });
  web = await a.servidorWeb({
    "/soporta": "<!doctype html><html><head><script>window.__TIRK_CARGA__.soporta()</script></head><body>app</body></html>",
    "/lenta": '<!doctype html><html><body>app<img src="/colgada.png"></body></html>',
    "/colgada.png": PAGINA_LENTA,
    "/marco": '<!doctype html><html><body><iframe src="/app#tirk-carga=100"></iframe></body></html>',
  });
  const contexto = await navegador.newContext({ locale: "es-ES" });
  const registro = await a.puenteFalso(contexto);
  // The test's own hooks: the composed script of the next load and the bridge's
  // behaviour wait in the origin's storage; attachShadow is watched so that the closed
  // root can be read from here.
  await contexto.addInitScript(() => {
    let conf = null;
    try {
      conf = JSON.parse(localStorage.getItem("tirk-prueba") || "null");
    } catch (e) {
      conf = null;
    }
    if (!conf) return;
    if (conf.puente === false) delete window.__ARMAZON__;
    else window.__tirkPruebaPuente = conf.puente || {};
    const original = Element.prototype.attachShadow;
    Element.prototype.attachShadow = function (o) {
      const raiz = original.call(this, o);
      window.__tirkPruebaSombra = { modo: o && o.mode, raiz };
      return raiz;
    };
    (0, eval)(conf.guion);
    if (conf.listaTemprana && window.__TIRK_CARGA__) {
      window.__tirkPruebaRaizTemprana = !!document.documentElement;
      window.__TIRK_CARGA__.lista();
    }
  });
  const pagina = await contexto.newPage();
  const con = a.consola(pagina);
  await pagina.clock.install({ time: 0 });
  await pagina.clock.pauseAt(10000);
  s = { contexto, pagina, registro, con };
});

after(async () => {
  await s.contexto.close();
  await navegador.close();
  await local.cerrar();
  await web.cerrar();
});

const GUION = () => a.guionInicial({ origen: web.origen + "/" });
let guionComun = null;

// Loads address in the main window with the composed script of g (see guionInicial).
async function cargar(direccion, { g = null, puente = {}, listaTemprana = false, origen = web.origen } = {}) {
  if (!guionComun) guionComun = GUION();
  const guion = g ? a.guionInicial({ origen: web.origen + "/", ...g }) : guionComun;
  for (const o of new Set([web.origen, origen])) {
    await s.pagina.goto(o + "/__prueba/vacia", { waitUntil: "commit" });
    await s.pagina.evaluate((c) => localStorage.setItem("tirk-prueba", JSON.stringify(c)), { guion, puente, listaTemprana });
  }
  s.registro.vaciar();
  s.con.vaciar();
  await s.pagina.goto(direccion, { waitUntil: "commit" });
  await a.esperar(() => s.pagina.evaluate(() => document.readyState !== "loading").catch(() => false));
}

async function cargaCompleta() {
  await a.esperar(() => s.pagina.evaluate(() => document.readyState === "complete"));
}

function capa() {
  return s.pagina.evaluate(() => {
    const anfitrion = document.querySelector("tirk-carga");
    const sombra = window.__tirkPruebaSombra;
    const raiz = sombra && sombra.raiz;
    const c = raiz && raiz.querySelector(".tirk-capa");
    return {
      anfitrion: !!anfitrion,
      enRaiz: !!anfitrion && anfitrion.parentNode === document.documentElement,
      arrastre: !!anfitrion && anfitrion.hasAttribute("data-armazon-arrastre"),
      estilo: anfitrion && anfitrion.getAttribute("style"),
      modo: sombra ? sombra.modo : null,
      estado: c ? c.querySelector(".tirk-estado").textContent : null,
      estadoVisible: c ? c.querySelector(".tirk-estado").classList.contains("ve") : null,
      reintentar: c ? !c.querySelector(".tirk-reintentar").hidden : null,
      video: c ? !!c.querySelector("video") : null,
      videoBlob: c && c.querySelector("video") ? c.querySelector("video").src.startsWith("blob:") : null,
      fuera: c ? c.classList.contains("fuera") : null,
      objeto: "__TIRK_CARGA__" in window,
    };
  });
}

function listas() {
  return s.registro.de("tirk_web_lista").map((l) => l.args);
}

test("the hand-over marker lays the layer over the web app and leaves the address clean", async () => {
  const desde = Date.now();
  await cargar(web.origen + "/app?q=1#tirk-carga=5000&d");
  assert.equal(s.pagina.url(), web.origen + "/app?q=1");
  const c = await capa();
  assert.deepEqual(c, {
    anfitrion: true,
    enRaiz: true,
    arrastre: true,
    estilo: "all:initial;position:fixed;inset:0;z-index:2147483647;display:block",
    modo: "closed",
    estado: "Conectando…",
    estadoVisible: true,
    reintentar: false,
    video: true,
    videoBlob: true,
    fuera: false,
    objeto: true,
  });
  const objeto = await s.pagina.evaluate(() => {
    const o = window.__TIRK_CARGA__;
    const d = Object.getOwnPropertyDescriptor(window, "__TIRK_CARGA__");
    window.__TIRK_CARGA__ = null;
    delete window.__TIRK_CARGA__;
    let redefinido = true;
    try {
      Object.defineProperty(window, "__TIRK_CARGA__", { value: 1 });
    } catch (e) {
      redefinido = false;
    }
    o.version = 2;
    o.lista = null;
    return {
      mismo: window.__TIRK_CARGA__ === o,
      version: o.version,
      funciones: [typeof o.soporta, typeof o.lista],
      congelado: Object.isFrozen(o),
      escribible: d.writable,
      configurable: d.configurable,
      redefinido,
    };
  });
  assert.deepEqual(objeto, {
    mismo: true,
    version: 1,
    funciones: ["function", "function"],
    congelado: true,
    escribible: false,
    configurable: false,
    redefinido: false,
  });
  // The clip goes on where the start page left it: (5000 - 400) / 1000 s, and has played at
  // most for as long as the test has run (a loaded machine reads it late).
  const pos = await a.esperar(() =>
    s.pagina.evaluate(() => {
      const v = window.__tirkPruebaSombra.raiz.querySelector("video");
      return v && v.readyState >= 1 ? v.currentTime : null;
    })
  );
  const transcurrido = (Date.now() - desde) / 1000;
  assert.ok(pos >= 4.59 && pos < 4.6 + transcurrido + 0.1, `${pos} after ${transcurrido} s`);
  assert.deepEqual(s.con.errores, []);
});

test("the painted signal reaches the native side once, after the document and two frames", async () => {
  await cargar(web.origen + "/app#tirk-carga=800");
  await cargaCompleta();
  assert.deepEqual(s.registro.de("tirk_carga_pintada"), []);
  await s.pagina.clock.runFor(100);
  await a.esperar(() => s.registro.de("tirk_carga_pintada").length === 1);
  await s.pagina.clock.runFor(1000);
  await a.pausa(100);
  const pintadas = s.registro.de("tirk_carga_pintada");
  assert.equal(pintadas.length, 1);
  assert.deepEqual(pintadas[0].args, {});
  assert.equal(pintadas[0].marco, true);
});

test("endings: fallback, ceiling and the web app's own report, each exactly once", async () => {
  const casos = [
    // [address, after the load event: [ms to run, action], ...], the ending and when.
    ["/app#tirk-carga=500", [], "respaldo", 1500],
    ["/soporta#tirk-carga=500", [], "techo", 8000],
    ["/app#tirk-carga=500", [[1000, "soporta"]], "techo", 9000],
    // The ceiling replaces the fallback once; a second call does not push it further.
    ["/app#tirk-carga=500", [[1000, "soporta"], [2000, "soporta"]], "techo", 9000],
    ["/app#tirk-carga=500", [[200, "lista"], [0, "lista"]], "web", 200],
    ["/soporta#tirk-carga=500", [[3000, "lista"]], "web", 3000],
  ];
  for (const [direccion, acciones, motivo, cuando] of casos) {
    await cargar(web.origen + direccion);
    await cargaCompleta();
    let t = 0;
    for (const [ms, accion] of acciones) {
      await s.pagina.clock.runFor(ms);
      t += ms;
      await s.pagina.evaluate((n) => window.__TIRK_CARGA__[n](), accion);
    }
    if (t < cuando) {
      await s.pagina.clock.runFor(cuando - t - 1);
      await a.pausa(100);
      assert.deepEqual(listas(), [], `${direccion} ${motivo}: antes de tiempo`);
      await s.pagina.clock.runFor(1);
    }
    await a.esperar(() => listas().length === 1);
    assert.deepEqual(listas(), [{ motivo }], direccion);
    // Nothing later changes the ending.
    await s.pagina.evaluate(() => {
      window.__TIRK_CARGA__.soporta();
      window.__TIRK_CARGA__.lista();
    });
    await s.pagina.clock.runFor(20000);
    await a.pausa(100);
    assert.deepEqual(listas(), [{ motivo }], direccion);
    assert.equal((await capa()).anfitrion, false, `${direccion}: la capa sigue`);
  }
});

test("while the page has not finished loading, no timer ends the layer", async () => {
  await cargar(web.origen + "/lenta#tirk-carga=500");
  await a.esperar(() => colgadas.length === 1);
  await s.pagina.clock.runFor(20000);
  await a.pausa(100);
  assert.deepEqual(listas(), []);
  assert.equal((await capa()).anfitrion, true);
  colgadas.splice(0).forEach((r) => r());
  await cargaCompleta();
  await s.pagina.clock.runFor(1500);
  await a.esperar(() => listas().length === 1);
  assert.deepEqual(listas(), [{ motivo: "respaldo" }]);
});

test("a report that comes before the document has its root element ends the layer once it mounts", async () => {
  await cargar(web.origen + "/app#tirk-carga=500&d", { listaTemprana: true });
  assert.equal(await s.pagina.evaluate(() => window.__tirkPruebaRaizTemprana), false);
  await a.esperar(() => listas().length === 1);
  assert.deepEqual(listas(), [{ motivo: "web" }]);
  assert.equal((await capa()).fuera, true);
  await s.pagina.clock.runFor(180);
  await a.esperar(async () => !(await capa()).anfitrion);
});

test("with a pending destination the layer fades in 150 ms and is gone 180 ms after the end", async () => {
  await cargar(web.origen + "/app#tirk-carga=5000&d");
  await cargaCompleta();
  await s.pagina.evaluate(() => window.__TIRK_CARGA__.lista());
  assert.equal((await capa()).fuera, true);
  assert.equal(
    await s.pagina.evaluate(() =>
      window.__tirkPruebaSombra.raiz.querySelector(".tirk-capa").style.getPropertyValue("--tirk-fundido")
    ),
    "150ms"
  );
  await s.pagina.clock.runFor(179);
  assert.equal((await capa()).anfitrion, true);
  await s.pagina.clock.runFor(1);
  assert.equal((await capa()).anfitrion, false);
});

test("no layer and no object without a valid marker on the web app's own origin", async () => {
  const casos = [
    [web.origen + "/app", {}, web.origen + "/app"],
    [web.origen + "/app#tirk-carga=600000", {}, web.origen + "/app#tirk-carga=600000"],
    [web.origen + "/app#otro=5", {}, web.origen + "/app#otro=5"],
    [web.origen + "/app?x=1#tirk-carga=12&d&d", {}, web.origen + "/app?x=1#tirk-carga=12&d&d"],
    [local.origen + "/__prueba/vacia#tirk-carga=500", { origen: local.origen }, local.origen + "/__prueba/vacia#tirk-carga=500"],
    [web.origen + "/app#tirk-carga=500", { g: { origen: "no es una dirección" } }, web.origen + "/app#tirk-carga=500"],
    [web.origen + "/app#tirk-carga=500", { g: { origen: "http://localhost:1/" } }, web.origen + "/app#tirk-carga=500"],
  ];
  for (const [direccion, op, esperada] of casos) {
    await cargar(direccion, op);
    await cargaCompleta();
    const c = await capa();
    assert.equal(c.anfitrion, false, direccion);
    assert.equal(c.objeto, false, direccion);
    assert.equal(s.pagina.url(), esperada);
  }
});

test("an origin global with a path still matches the web app's origin", async () => {
  await cargar(web.origen + "/app#tirk-carga=500", { g: { origen: web.origen + "/otra/ruta?x=1" } });
  assert.equal((await capa()).anfitrion, true);
  assert.equal(s.pagina.url(), web.origen + "/app");
});

test("with the loading screen inactive only the globals are set", async () => {
  await cargar(web.origen + "/app#tirk-carga=500", { g: { activa: false } });
  await cargaCompleta();
  const r = await s.pagina.evaluate(() => ({
    globales: [window.__TIRK_ORIGEN_WEB__, window.__TIRK_MARCA__, window.__TIRK_RUTA_INICIAL__, window.__TIRK_BARRA_INTEGRADA__, window.__TIRK_VARIANTE__, window.__TIRK_CARGA_ACTIVA__],
    resto: [typeof window.__TIRK_CARGA_FUENTES__, typeof window.TirkCargaEstado, typeof window.TirkCarga, "__TIRK_CARGA__" in window],
    anfitrion: !!document.querySelector("tirk-carga"),
  }));
  assert.deepEqual(r, {
    globales: [web.origen + "/", "Tirk", null, true, "prod", false],
    resto: ["undefined", "undefined", "undefined", false],
    anfitrion: false,
  });
  assert.equal(s.pagina.url(), web.origen + "/app#tirk-carga=500");
});

test("a frame never gets a layer, even with a marker", async () => {
  await cargar(web.origen + "/marco");
  await cargaCompleta();
  const marco = s.pagina.frames().find((f) => f !== s.pagina.mainFrame());
  assert.ok(marco);
  await a.esperar(() => marco.evaluate(() => document.readyState === "complete"));
  const r = await marco.evaluate(() => ({
    objeto: "__TIRK_CARGA__" in window,
    anfitrion: !!document.querySelector("tirk-carga"),
    hash: location.hash,
    estado: typeof window.TirkCargaEstado,
  }));
  assert.deepEqual(r, { objeto: false, anfitrion: false, hash: "#tirk-carga=100", estado: "object" });
});

test("an unreadable clip leaves the still pictures, with a warning", async () => {
  const fuentes = {
    final: "data:image/webp;base64,",
    primero: "data:image/png;base64,",
    video: "data:video/webm;base64,@@no-es-base64@@",
  };
  await cargar(web.origen + "/app#tirk-carga=1000", { g: { fuentes } });
  const c = await capa();
  assert.equal(c.anfitrion, true);
  assert.equal(c.video, false);
  assert.equal(s.con.avisos.length, 1);
  assert.match(s.con.avisos[0], /^\[tirk\] carga: vídeo ilegible, imagen fija: /);
});

test("refused commands are warned about and change nothing; without a bridge the layer still ends", async () => {
  await cargar(web.origen + "/app#tirk-carga=500&d", {
    puente: { tirk_web_lista: { rechazar: "no_es_la_principal" }, tirk_carga_pintada: { rechazar: "bloqueado" } },
  });
  await cargaCompleta();
  await s.pagina.clock.runFor(1500);
  await a.esperar(() => s.con.avisos.length === 2);
  assert.deepEqual(s.con.avisos.sort(), [
    "[tirk] carga: la app no recibió «lista»: no_es_la_principal",
    "[tirk] carga: la cubierta sigue: bloqueado",
  ]);
  await s.pagina.clock.runFor(180);
  assert.equal((await capa()).anfitrion, false);

  await cargar(web.origen + "/app#tirk-carga=500&d", { puente: false });
  await cargaCompleta();
  await s.pagina.evaluate(() => window.__TIRK_CARGA__.lista());
  await s.pagina.clock.runFor(180);
  assert.equal((await capa()).anfitrion, false);
  assert.deepEqual(s.registro.llamadas, []);
  assert.deepEqual(s.con.errores, []);
});

test("from the start page to the web app, one loading screen: the count goes on", async () => {
  const contexto = await navegador.newContext({ locale: "es-ES" });
  const registro = await a.puenteFalso(contexto);
  await contexto.addInitScript({ content: a.guionInicial({ origen: web.origen + "/", ruta: "/t/org/c/1" }) });
  const pagina = await contexto.newPage();
  await pagina.clock.install({ time: 0 });
  await pagina.clock.pauseAt(10000);
  web.fijar("colgar");
  await pagina.goto(local.origen + "/index.html", { waitUntil: "commit" });
  await a.esperar(() => web.colgadas() === 1);
  await pagina.clock.runFor(3500);
  web.soltar();
  await pagina.waitForURL(web.origen + "/t/org/c/1", { waitUntil: "commit" });
  await a.esperar(() => pagina.evaluate(() => !!document.querySelector("tirk-carga")));
  assert.deepEqual(
    registro.llamadas.map((l) => [l.comando, l.args, l.url.startsWith(local.origen)]),
    [
      ["tirk_carga_pintada", {}, true],
      ["tirk_carga_cubrir", { imagen: "primero" }, true],
    ]
  );
  await pagina.evaluate(() => window.__TIRK_CARGA__.lista());
  await a.esperar(() => registro.de("tirk_web_lista").length === 1);
  assert.deepEqual(registro.de("tirk_web_lista")[0].args, { motivo: "web" });
  await contexto.close();
});

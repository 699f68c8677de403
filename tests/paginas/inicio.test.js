// The start page in Chromium: its probe of the web origin, retries, route choice,
// hand-over marker, the two page commands and the discreet start. The page's clock is
// fake and stands still unless a test moves it.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const a = require("./apoyo.js");

let navegador;
let local;
let web;
const sesiones = new Map();

before(async () => {
  navegador = await a.lanzar();
  local = await a.servidorLocal({ "/__prueba/vacia": "<!doctype html><title>vacia</title>" });
  web = await a.servidorWeb();
});

after(async () => {
  for (const s of sesiones.values()) await s.contexto.close();
  await navegador.close();
  await local.cerrar();
  await web.cerrar();
});

// One page per set of browser options, reused from case to case: opening a page costs
// far more than a navigation. The globals and the bridge's behaviour of the next load
// wait in the local origin's storage, where an init script picks them up.
async function sesion(opciones) {
  const clave = JSON.stringify(opciones);
  if (sesiones.has(clave)) return sesiones.get(clave);
  const contexto = await navegador.newContext({ locale: "es-ES", ...opciones });
  const registro = await a.puenteFalso(contexto);
  await contexto.addInitScript((origenLocal) => {
    if (location.origin !== origenLocal) return;
    const conf = JSON.parse(localStorage.getItem("tirk-prueba") || "{}");
    for (const [k, v] of Object.entries(conf.g || {})) window[k] = v;
    if (conf.sinClave) for (const k of conf.sinClave) delete window[k];
    if (conf.puente === false) delete window.__ARMAZON__;
    else window.__tirkPruebaPuente = conf.puente || {};
  }, local.origen);
  const pagina = await contexto.newPage();
  const con = a.consola(pagina);
  await pagina.clock.install({ time: 0 });
  await pagina.clock.pauseAt(10000);
  const s = { contexto, pagina, registro, con };
  sesiones.set(clave, s);
  return s;
}

// Opens the start page. g: the page-script globals (the origin defaults to the loopback
// web origin; undefined removes one); consulta: the query; puente: the fake bridge's
// behaviour, or false for no bridge; modo: the web origin's behaviour.
async function abrir({ g = {}, consulta = "", puente = {}, opciones = {}, modo = "arriba", listo = true } = {}) {
  const s = await sesion(opciones);
  const globales = { __TIRK_ORIGEN_WEB__: web.origen + "/", ...g };
  const sinClave = Object.keys(globales).filter((k) => globales[k] === undefined);
  await s.pagina.goto(local.origen + "/__prueba/vacia", { waitUntil: "commit" });
  await s.pagina.evaluate((c) => localStorage.setItem("tirk-prueba", JSON.stringify(c)), { g: globales, sinClave, puente });
  web.soltar(modo);
  s.registro.vaciar();
  s.con.vaciar();
  await s.pagina.goto(local.origen + "/index.html" + consulta, { waitUntil: "commit" });
  if (listo) await a.esperar(() => s.pagina.evaluate(() => document.readyState !== "loading").catch(() => false));
  return { ...s, cerrar: async () => {} };
}

function enLaWeb(pagina) {
  return pagina.waitForURL((u) => u.href.startsWith(web.origen + "/"), { waitUntil: "commit" });
}

function sondeos() {
  return web.estado.peticiones.filter((p) => p.url === "/").length;
}

async function estadoCapa(pagina) {
  return pagina.evaluate(() => {
    const capa = document.querySelector(".tirk-capa");
    if (!capa) return null;
    const estado = capa.querySelector(".tirk-estado");
    const boton = capa.querySelector(".tirk-reintentar");
    return {
      texto: estado.textContent,
      estadoVisible: estado.classList.contains("ve"),
      boton: !boton.hidden,
      desactivado: boton.disabled,
      final: capa.querySelector(".tirk-final").classList.contains("ve"),
    };
  });
}

test("the route entered: link, return or start route, checked before use", async () => {
  const casos = [
    // A link that arrived first wins over a return route and the start route.
    [{ __TIRK_RUTA_ENLACE__: "/t/a/c/1", __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "?recarga=1&ruta=%2Ft%2Fb%2Fc%2F2", "/t/a/c/1#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "?recarga=1&ruta=%2Ft%2Fb%2Fc%2F2", "/t/b/c/2#tirk-carga=0&d"],
    // A return without a route goes to the root even with a start route.
    [{ __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "?recarga=1", "/#tirk-carga=0"],
    // Without recarga=1 the query's route is ignored.
    [{ __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "?ruta=%2Ft%2Fb", "/t/c/c/3#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "?recarga=true&ruta=%2Ft%2Fb", "/t/c/c/3#tirk-carga=0&d"],
    [{ __TIRK_RUTA_ENLACE__: "", __TIRK_RUTA_INICIAL__: "/t/c/c/3" }, "", "/t/c/c/3#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: null }, "", "/#tirk-carga=0"],
    [{}, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "/t/x" }, "", "/t/x#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/t" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "/?google=abc_1-2" }, "", "/?google=abc_1-2#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/?apple_alta=x" }, "", "/?apple_alta=x#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/?google_error=x" }, "", "/?google_error=x#tirk-carga=0&d"],
    [{ __TIRK_RUTA_INICIAL__: "/?github=x" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "/?google=" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "/?google=a&b=c" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "//otro.example/t/x" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: "https://otro.example/t/x" }, "", "/#tirk-carga=0"],
    [{ __TIRK_RUTA_INICIAL__: 42 }, "", "/#tirk-carga=0"],
    // The route's own fragment gives way to the marker.
    [{ __TIRK_RUTA_INICIAL__: "/t/a#viejo" }, "", "/t/a#tirk-carga=0&d"],
  ];
  for (const [g, consulta, esperado] of casos) {
    const s = await abrir({ g, consulta, listo: false });
    await enLaWeb(s.pagina);
    assert.equal(s.pagina.url(), web.origen + esperado, JSON.stringify([g, consulta]));
    await s.cerrar();
  }
});

test("an origin with a path is entered as it is, and routes replace its path", async () => {
  for (const [ruta, esperado] of [
    [null, "/app/?x=1#tirk-carga=0"],
    ["/t/a", "/t/a#tirk-carga=0&d"],
  ]) {
    const s = await abrir({ g: { __TIRK_ORIGEN_WEB__: web.origen + "/app/?x=1#f", __TIRK_RUTA_INICIAL__: ruta } });
    await enLaWeb(s.pagina);
    assert.equal(s.pagina.url(), web.origen + esperado);
    await s.cerrar();
  }
});

test("the probe never comes from a cache, and any answer counts as reachable", async () => {
  const antes = web.estado.peticiones.length;
  const s = await abrir({ modo: "error" });
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/#tirk-carga=0");
  const sondeo = web.estado.peticiones.slice(antes).find((p) => p.url === "/");
  assert.match(sondeo.cabeceras["cache-control"] || "", /no-cache/);
  assert.equal(sondeo.cabeceras["sec-fetch-mode"], "no-cors");
  await s.cerrar();
});

test("the marker carries the time the layer has run, and a link that came while waiting", async () => {
  const s = await abrir({ modo: "colgar" });
  await a.esperar(() => web.colgadas() === 1);
  await s.pagina.clock.runFor(1234);
  // The route globals are read once the origin has answered.
  await s.pagina.evaluate(() => {
    window.__TIRK_RUTA_ENLACE__ = "/t/nuevo/c/9";
  });
  web.soltar();
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/t/nuevo/c/9#tirk-carga=1234&d");
  await s.cerrar();
});

test("without a connection: warning, no-connection state, and a new attempt every 5 s", async () => {
  const n0 = sondeos() + 1;
  const s = await abrir({ modo: "cortar" });
  await a.esperar(() => sondeos() === n0);
  await a.esperar(() => s.con.avisos.length === 1);
  assert.match(s.con.avisos[0], /^\[tirk\] sin conexión con la web: \S/);
  assert.deepEqual(await estadoCapa(s.pagina), {
    texto: "Sin conexión con Tirk",
    estadoVisible: true,
    boton: true,
    desactivado: false,
    final: true,
  });
  await s.pagina.clock.runFor(4999);
  await a.pausa(150);
  assert.equal(sondeos(), n0);
  await s.pagina.clock.runFor(1);
  await a.esperar(() => sondeos() === n0 + 1);
  await a.esperar(() => s.con.avisos.length === 2);
  web.fijar("arriba");
  await s.pagina.clock.runFor(5000);
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/#tirk-carga=10000");
  assert.deepEqual(s.con.errores, []);
  await s.cerrar();
});

test("an origin that does not answer in 8 s is given up with \"tiempo agotado\"", async () => {
  const s = await abrir({ modo: "colgar" });
  await a.esperar(() => web.colgadas() === 1);
  await s.pagina.clock.runFor(7999);
  await a.pausa(100);
  assert.deepEqual(s.con.avisos, []);
  assert.equal((await estadoCapa(s.pagina)).boton, false);
  await s.pagina.clock.runFor(1);
  await a.esperar(() => s.con.avisos.length === 1);
  assert.equal(s.con.avisos[0], "[tirk] sin conexión con la web: tiempo agotado");
  assert.equal((await estadoCapa(s.pagina)).boton, true);
  web.soltar("cortar");
  await s.cerrar();
});

test("Retry and the online event start an attempt at once; an attempt hides Retry", async () => {
  const s = await abrir({ modo: "cortar" });
  await a.esperar(() => s.con.avisos.length === 1);
  web.fijar("colgar");
  const n = sondeos();
  await s.pagina.click(".tirk-reintentar");
  await a.esperar(() => sondeos() === n + 1);
  assert.equal((await estadoCapa(s.pagina)).boton, false);
  web.soltar("cortar");
  await a.esperar(() => s.con.avisos.length === 2);
  assert.equal((await estadoCapa(s.pagina)).boton, true);
  await s.pagina.evaluate(() => window.dispatchEvent(new Event("online")));
  await a.esperar(() => sondeos() === n + 2);
  await a.esperar(() => s.con.avisos.length === 3);
  // The retry timer was started again by the last failure, not stacked.
  await s.pagina.clock.runFor(4999);
  await a.pausa(150);
  assert.equal(sondeos(), n + 2);
  await s.cerrar();
});

test("no origin configured: every attempt fails at once and the page keeps trying", async () => {
  for (const origen of [undefined, ""]) {
    const s = await abrir({ g: { __TIRK_ORIGEN_WEB__: origen } });
    await a.esperar(() => s.con.avisos.length === 1);
    assert.equal(s.con.avisos[0], "[tirk] sin conexión con la web: sin origen configurado");
    await s.pagina.clock.runFor(5000);
    await a.esperar(() => s.con.avisos.length === 2);
    assert.equal((await estadoCapa(s.pagina)).texto, "Sin conexión con Tirk");
    await s.cerrar();
  }
});

test("the painted signal goes once, two animation frames after the script ran", async () => {
  const s = await abrir({ modo: "colgar" });
  await s.pagina.clock.runFor(5);
  await a.pausa(50);
  assert.equal(s.registro.de("tirk_carga_pintada").length, 0);
  await s.pagina.clock.runFor(1000);
  await a.esperar(() => s.registro.de("tirk_carga_pintada").length === 1);
  await a.pausa(50);
  assert.deepEqual(
    s.registro.llamadas.map((l) => [l.comando, l.args]),
    [["tirk_carga_pintada", {}]]
  );
  web.soltar("cortar");
  await s.cerrar();
});

test("the cover asked before entering: still image by moment and motion", async () => {
  const casos = [
    [{}, 0, "primero"],
    [{}, 1000, "primero"],
    [{ reducedMotion: "reduce" }, 399, "primero"],
    [{ reducedMotion: "reduce" }, 400, "final"],
  ];
  for (const [opciones, ms, imagen] of casos) {
    const s = await abrir({ opciones, modo: "colgar" });
    await a.esperar(() => web.colgadas() === 1);
    await s.pagina.clock.runFor(ms);
    web.soltar();
    await enLaWeb(s.pagina);
    assert.deepEqual(s.registro.de("tirk_carga_cubrir").map((l) => l.args), [{ imagen }], JSON.stringify([opciones, ms]));
    await s.cerrar();
  }
});

test("the cover never holds the entry back more than 300 ms, nor stops it when refused", async () => {
  const s = await abrir({ puente: { tirk_carga_cubrir: { nunca: true } }, modo: "colgar" });
  await a.esperar(() => web.colgadas() === 1);
  web.soltar();
  await a.esperar(() => s.registro.de("tirk_carga_cubrir").length === 1);
  await s.pagina.clock.runFor(299);
  await a.pausa(150);
  assert.ok(s.pagina.url().startsWith(local.origen));
  await s.pagina.clock.runFor(1);
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/#tirk-carga=300");
  await s.cerrar();

  const r = await abrir({
    puente: { tirk_carga_cubrir: { rechazar: "no_es_la_principal" }, tirk_carga_pintada: { rechazar: "bloqueado" } },
    modo: "colgar",
  });
  await r.pagina.clock.runFor(100);
  await a.esperar(() => r.con.avisos.includes("[tirk] carga: sin aviso de pintado: bloqueado"));
  web.soltar();
  await enLaWeb(r.pagina);
  assert.ok(r.con.avisos.includes("[tirk] carga: sin cubierta del hueco: no_es_la_principal"));
  assert.equal(r.pagina.url(), web.origen + "/#tirk-carga=100");
  await r.cerrar();
});

test("without the page bridge the page probes and enters the same way", async () => {
  const s = await abrir({ puente: false, g: { __TIRK_RUTA_INICIAL__: "/t/a" } });
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/t/a#tirk-carga=0&d");
  assert.deepEqual(s.con.errores, []);
  await s.cerrar();
});

test("a discreet start paints only the background, invokes nothing and hands over no marker", async () => {
  const s = await abrir({ g: { __TIRK_CARGA_ACTIVA__: false, __TIRK_RUTA_INICIAL__: "/t/a" }, modo: "colgar" });
  await a.esperar(() => web.colgadas() === 1);
  await s.pagina.clock.runFor(1000);
  assert.equal(await s.pagina.evaluate(() => document.body.children.length - document.body.querySelectorAll("script").length), 0);
  web.soltar();
  await enLaWeb(s.pagina);
  assert.equal(s.pagina.url(), web.origen + "/t/a");
  assert.deepEqual(s.registro.llamadas, []);
  await s.cerrar();
});

test("language, title, variant colour and the product name in the texts", async () => {
  const casos = [
    [{ locale: "de-AT" }, {}, "de", "Tirk", "Keine Verbindung zu Tirk", "rgb(11, 61, 36)"],
    [{ locale: "ja-JP" }, { __TIRK_MARCA__: "" }, "es", "Tirk", "Sin conexión con Tirk", "rgb(11, 61, 36)"],
    [{}, { __TIRK_MARCA__: "A$&b$'" }, "es", "A$&b$'", "Sin conexión con A$&b$'", "rgb(11, 61, 36)"],
    [{}, { __TIRK_VARIANTE__: "dev" }, "es", "Tirk", "Sin conexión con Tirk", "rgb(18, 58, 107)"],
    [{}, { __TIRK_VARIANTE__: "Dev" }, "es", "Tirk", "Sin conexión con Tirk", "rgb(11, 61, 36)"],
  ];
  for (const [opciones, g, idioma, titulo, sin, fondo] of casos) {
    const s = await abrir({ opciones, g, modo: "cortar" });
    await a.esperar(() => s.con.avisos.length === 1);
    const v = await s.pagina.evaluate(() => ({
      idioma: document.documentElement.lang,
      titulo: document.title,
      sin: document.querySelector(".tirk-estado").textContent,
      html: getComputedStyle(document.documentElement).backgroundColor,
      capa: getComputedStyle(document.querySelector(".tirk-capa")).backgroundColor,
      arrastre: document.body.hasAttribute("data-armazon-arrastre"),
    }));
    assert.deepEqual(v, { idioma, titulo, sin, html: fondo, capa: fondo, arrastre: true }, JSON.stringify([opciones, g]));
    await s.cerrar();
  }
});

test("screenshot of the start page without a connection shows the layer", async () => {
  const s = await abrir({ modo: "cortar", opciones: { viewport: { width: 800, height: 560 } } });
  await a.esperar(() => s.con.avisos.length === 1);
  await s.pagina.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  // Let the 150 ms fades end on the real clock of the compositor.
  await a.pausa(400);
  const png = await s.pagina.screenshot();
  fs.writeFileSync(path.join(a.capturas(), "inicio.png"), png);
  const imagen = a.leerPng(png);
  const { distintos, fraccionFondo } = a.noEnBlanco(imagen, "#0B3D24");
  assert.ok(distintos >= 4, `distintos ${distintos}`);
  assert.ok(fraccionFondo > 0.5 && fraccionFondo < 0.99, `fondo ${fraccionFondo}`);
  // The corner is the variant's background; the Retry button is white.
  assert.ok(a.cerca(imagen.pixel(2, 2).slice(0, 3), a.hex("#0B3D24"), 2));
  const boton = await s.pagina.locator(".tirk-reintentar").boundingBox();
  assert.ok(a.cerca(imagen.pixel(Math.round(boton.x + 4), Math.round(boton.y + boton.height / 2)).slice(0, 3), [255, 255, 255], 8));
  await s.cerrar();
});

// The loading layer mounted on a bare page in Chromium: its pictures, texts and Retry
// button along the timeline, clip failures, and the finale with its removal. The page's
// clock is fake; the clip itself decodes on the real one.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const a = require("./apoyo.js");

const BANCO = `<!doctype html><html lang="es"><head><meta charset="utf-8">
<script src="/carga/estado.js"></script><script src="/carga/capa.js"></script></head><body></body></html>`;

let navegador;
let local;
const sesiones = new Map();

before(async () => {
  navegador = await a.lanzar();
  local = await a.servidorLocal({ "/__prueba/capa.html": BANCO });
});

after(async () => {
  for (const s of sesiones.values()) await s.contexto.close();
  await navegador.close();
  await local.cerrar();
});

async function sesion(opciones) {
  const clave = JSON.stringify(opciones);
  if (sesiones.has(clave)) return sesiones.get(clave);
  const contexto = await navegador.newContext({ locale: "es-ES", ...opciones });
  const pagina = await contexto.newPage();
  const con = a.consola(pagina);
  await pagina.clock.install({ time: 0 });
  await pagina.clock.pauseAt(10000);
  const s = { contexto, pagina, con };
  sesiones.set(clave, s);
  return s;
}

// Mounts a layer on a fresh bare page; op are montar's options less the callbacks,
// which count into window.registro.
async function montar({ opciones = {}, op = {} } = {}) {
  const s = await sesion(opciones);
  s.con.vaciar();
  await s.pagina.goto(local.origen + "/__prueba/capa.html");
  await s.pagina.evaluate((o) => {
    window.registro = { reintentos: 0, avisos: [], retiradas: 0, situado: [] };
    const fuentes = { video: "/carga/giro.webm", primero: "/carga/giro-primero.png", final: "/carga/giro-final.webp", ...o.fuentes };
    window.capa = TirkCarga.montar({
      anfitrion: document.body,
      ...o,
      fuentes,
      alReintentar: () => window.registro.reintentos++,
      alFallarVideo: (t) => window.registro.avisos.push(t),
      alRetirada: () => window.registro.retiradas++,
    });
    const v = document.querySelector(".tirk-capa video");
    if (v) v.addEventListener("seeking", () => window.registro.situado.push(v.currentTime));
  }, op);
  return s;
}

function leer(pagina) {
  return pagina.evaluate(() => {
    const capa = document.querySelector(".tirk-capa");
    const clases = (el) => (el ? [...el.classList].filter((c) => c === "ve" || c === "tapada").sort().join(" ") : null);
    const v = capa && capa.querySelector("video");
    const estado = capa && capa.querySelector(".tirk-estado");
    const boton = capa && capa.querySelector(".tirk-reintentar");
    return {
      montada: !!capa,
      estilo: !!document.querySelector("style"),
      primero: capa && clases(capa.querySelector(".tirk-primero")),
      clip: v ? clases(v) : null,
      final: capa && clases(capa.querySelector(".tirk-final")),
      pausado: v ? v.paused : null,
      estado: estado && (estado.classList.contains("ve") ? estado.textContent : ""),
      boton: boton && (boton.hidden ? "oculto" : boton.disabled ? "desactivado" : "activo"),
      anuncio: capa && capa.querySelector("[role=status]").textContent,
      fuera: capa && capa.classList.contains("fuera"),
      fundido: capa && capa.style.getPropertyValue("--tirk-fundido"),
      registro: window.registro,
    };
  });
}

test("mounting without a host or sources throws and builds nothing", async () => {
  const s = await sesion({});
  await s.pagina.goto(local.origen + "/__prueba/capa.html");
  const r = await s.pagina.evaluate(() =>
    [{ fuentes: {} }, { anfitrion: document.body }, undefined].map((o) => {
      try {
        TirkCarga.montar(o);
        return "sin error";
      } catch (e) {
        return `${e.constructor.name}: ${e.message}`;
      }
    })
  );
  assert.deepEqual(r, Array(3).fill("TypeError: carga: faltan el anfitrión o las fuentes"));
  assert.equal(await s.pagina.evaluate(() => document.body.children.length), 0);
});

test("the overlay covers the window, centres the box and keeps the footer under it", async () => {
  for (const [variante, fondo] of [
    ["prod", "rgb(11, 61, 36)"],
    ["dev", "rgb(18, 58, 107)"],
    ["DEV", "rgb(11, 61, 36)"],
  ]) {
    const s = await montar({ opciones: { viewport: { width: 900, height: 600 } }, op: { variante } });
    const m = await s.pagina.evaluate(() => {
      const capa = document.querySelector(".tirk-capa");
      const caja = capa.querySelector(".tirk-caja").getBoundingClientRect();
      const pie = capa.querySelector(".tirk-pie").getBoundingClientRect();
      const cs = getComputedStyle(capa);
      const v = capa.querySelector("video");
      return {
        fondo: cs.backgroundColor,
        z: cs.zIndex,
        posicion: cs.position,
        arrastre: capa.hasAttribute("data-armazon-arrastre"),
        caja: [caja.left, caja.top, caja.width, caja.height],
        pie: pie.top,
        orden: [...capa.querySelector(".tirk-caja").children].map((e) => e.tagName),
        video: [v.muted, v.loop, v.playsInline, v.preload, v.getAttribute("aria-hidden")],
        anuncio: [capa.querySelector(".tirk-anuncio").getAttribute("role"), capa.querySelector(".tirk-anuncio").getAttribute("aria-live")],
        vivo: capa.querySelector(".tirk-estado").getAttribute("aria-live"),
      };
    });
    assert.deepEqual(m, {
      fondo,
      z: "2147483647",
      posicion: "fixed",
      arrastre: true,
      caja: [370, 220, 160, 160],
      pie: 404,
      orden: ["IMG", "VIDEO", "IMG"],
      video: [true, true, true, "auto", "true"],
      anuncio: ["status", "polite"],
      vivo: "polite",
    });
  }
});

test("from time zero: still first frame, then the clip once it has a frame, then the status", async () => {
  const s = await montar();
  assert.deepEqual(
    (({ primero, clip, final, estado, boton, anuncio }) => ({ primero, clip, final, estado, boton, anuncio }))(await leer(s.pagina)),
    { primero: "", clip: "", final: "", estado: "", boton: "oculto", anuncio: "" }
  );
  // The clip's own events repaint the layer on the real clock, so a check sits a tick before
  // or after a threshold, never on it: at exactly 400 ms a repaint already announces.
  await s.pagina.clock.runFor(399);
  assert.equal((await leer(s.pagina)).anuncio, "");
  await s.pagina.clock.runFor(2);
  assert.equal((await leer(s.pagina)).anuncio, "Cargando Tirk");
  // The clip shows only once it holds a frame; the first frame goes when it has faded in.
  const r = await a.esperar(async () => {
    const l = await leer(s.pagina);
    return l.clip === "ve" ? l : null;
  });
  assert.equal(r.primero, "tapada");
  assert.equal(r.final, "");
  assert.equal(r.pausado, false);
  assert.equal(
    await s.pagina.evaluate(() => getComputedStyle(document.querySelector(".tirk-primero")).transitionDelay),
    "0.15s"
  );
  await s.pagina.clock.runFor(2598);
  assert.equal((await leer(s.pagina)).estado, "");
  await s.pagina.clock.runFor(2);
  assert.equal((await leer(s.pagina)).estado, "Conectando…");
  assert.deepEqual(s.con.errores, []);
});

test("a layer that takes over at 5000 ms shows the status at once and seeks the clip to 4.6 s", async () => {
  const s = await montar({ op: { transcurridoInicial: 5000, idioma: "en-US", marca: "Acme" } });
  const l = await leer(s.pagina);
  assert.equal(l.estado, "Connecting…");
  assert.equal(l.anuncio, "Loading Acme");
  const situado = await a.esperar(async () => (await leer(s.pagina)).registro.situado[0]);
  assert.ok(Math.abs(situado - 4.6) < 0.01, String(situado));
  assert.deepEqual((await leer(s.pagina)).registro.avisos, []);
});

test("an elapsed time that is not a number, or below zero, counts as zero", async () => {
  for (const t of [-20, "5000", null]) {
    const s = await montar({ op: { transcurridoInicial: t } });
    assert.equal(await s.pagina.evaluate(() => window.capa.transcurrido()), 0);
    await s.pagina.clock.runFor(250);
    assert.equal(await s.pagina.evaluate(() => window.capa.transcurrido()), 250);
  }
});

test("under reduced motion there is no clip: the final still fades in slowly at 400 ms", async () => {
  const s = await montar({ opciones: { reducedMotion: "reduce" } });
  const l = await leer(s.pagina);
  assert.equal(l.clip, null);
  assert.equal(await s.pagina.evaluate(() => window.capa.reducido), true);
  await s.pagina.clock.runFor(401);
  const r = await leer(s.pagina);
  assert.equal(r.final, "ve");
  assert.equal(r.primero, "tapada");
  const estilos = await s.pagina.evaluate(() => [
    getComputedStyle(document.querySelector(".tirk-final")).transitionDuration,
    getComputedStyle(document.querySelector(".tirk-primero")).transitionDelay,
  ]);
  assert.deepEqual(estilos, ["0.2s", "0.2s"]);
});

test("forced colours: still pictures only and the system's colours", async () => {
  const s = await montar({ opciones: { forcedColors: "active" }, op: { variante: "dev" } });
  await s.pagina.evaluate(() => window.capa.fallar());
  const r = await s.pagina.evaluate(() => {
    const capa = document.querySelector(".tirk-capa");
    const b = getComputedStyle(capa.querySelector(".tirk-reintentar"));
    return {
      reducido: window.capa.reducido,
      video: !!capa.querySelector("video"),
      fondo: getComputedStyle(capa).backgroundColor,
      borde: b.borderTopStyle + " " + b.borderTopWidth,
    };
  });
  assert.equal(r.reducido, true);
  assert.equal(r.video, false);
  assert.notEqual(r.fondo, "rgb(18, 58, 107)");
  assert.equal(r.borde, "solid 1px");
});

test("a clip that cannot be decoded leaves the box and the final still takes its place", async () => {
  const s = await montar({ op: { transcurridoInicial: 1000, fuentes: { video: "/carga/giro.json" } } });
  const r = await a.esperar(async () => {
    const l = await leer(s.pagina);
    return l.registro.avisos.length ? l : null;
  });
  assert.deepEqual(r.registro.avisos, ["error de decodificación del vídeo (4)"]);
  assert.equal(r.clip, null);
  assert.equal(r.final, "ve");
  assert.equal(r.primero, "tapada");
  // The finale of a layer without a working clip is a plain fade.
  assert.equal((await s.pagina.evaluate(() => window.capa.lista(false))).modo, "fundir");
});

test("failure, Retry and a new attempt", async () => {
  const s = await montar();
  await s.pagina.clock.runFor(100);
  await s.pagina.evaluate(() => window.capa.fallar());
  let l = await leer(s.pagina);
  assert.deepEqual(
    { final: l.final, primero: l.primero, estado: l.estado, boton: l.boton, anuncio: l.anuncio },
    { final: "ve", primero: "tapada", estado: "Sin conexión con Tirk", boton: "activo", anuncio: "Cargando Tirk" }
  );
  assert.equal(l.pausado, true);
  await s.pagina.click(".tirk-reintentar");
  await s.pagina.evaluate(() => document.querySelector(".tirk-reintentar").click());
  l = await leer(s.pagina);
  assert.equal(l.boton, "desactivado");
  assert.equal(l.registro.reintentos, 1);
  await s.pagina.evaluate(() => window.capa.intentar());
  l = await leer(s.pagina);
  assert.equal(l.boton, "oculto");
  assert.equal(l.estado, "");
  assert.equal(l.final, "");
  await s.pagina.evaluate(() => window.capa.fallar());
  assert.equal((await leer(s.pagina)).boton, "activo");
  // After 3000 ms a new attempt shows the status at once: the count is not restarted.
  await s.pagina.clock.runFor(3000);
  await s.pagina.evaluate(() => window.capa.intentar());
  assert.equal((await leer(s.pagina)).estado, "Conectando…");
  await s.pagina.evaluate(() => window.capa.fallar());
  await s.pagina.click(".tirk-reintentar");
  assert.equal((await leer(s.pagina)).registro.reintentos, 2);
});

test("in a window at most 300 px high the status goes and Retry sits 8 px above the bottom", async () => {
  for (const [alto, estadoVisible, hueco] of [
    [300, false, 8],
    [301, true, null],
  ]) {
    const s = await montar({ opciones: { viewport: { width: 500, height: alto } } });
    await s.pagina.evaluate(() => window.capa.fallar());
    const m = await s.pagina.evaluate(() => ({
      estado: getComputedStyle(document.querySelector(".tirk-estado")).display !== "none",
      abajo: innerHeight - document.querySelector(".tirk-reintentar").getBoundingClientRect().bottom,
    }));
    assert.equal(m.estado, estadoVisible, String(alto));
    if (hueco !== null) assert.equal(m.abajo, hueco);
  }
});

test("the finale with a pending destination is a 150 ms fade, and the layer is gone 180 ms after", async () => {
  const s = await montar({ op: { transcurridoInicial: 5000 } });
  const plan = await s.pagina.evaluate(() => window.capa.lista(true));
  assert.equal(plan.modo, "directo");
  let l = await leer(s.pagina);
  assert.equal(l.fuera, true);
  assert.equal(l.fundido, "150ms");
  await s.pagina.clock.runFor(179);
  assert.equal((await leer(s.pagina)).montada, true);
  await s.pagina.clock.runFor(1);
  l = await leer(s.pagina);
  assert.equal(l.montada, false);
  assert.equal(l.estilo, false);
  assert.equal(l.registro.retiradas, 1);
  assert.equal(await s.pagina.evaluate(() => window.capa.lista(false)), null);
  assert.deepEqual(s.con.errores, []);
});

test("the finale by clip position: reach the final instant faster, or fade to the still", async () => {
  const casos = [
    [4.875, "llegar", 150, 0],
    [5.5, "fundir", 0, 150],
  ];
  for (const [pos, modo, llegar, fundidoFinal] of casos) {
    const s = await montar({ op: { transcurridoInicial: 5000 } });
    await a.esperar(() => s.pagina.evaluate(() => document.querySelector("video").readyState >= 2));
    await s.pagina.evaluate(async (p) => {
      const v = document.querySelector("video");
      v.pause();
      const listo = new Promise((r) => v.addEventListener("seeked", r, { once: true }));
      v.currentTime = p;
      await listo;
    }, pos);
    const plan = await s.pagina.evaluate(() => window.capa.lista(false));
    assert.equal(plan.modo, modo);
    // The layer may set the paused clip playing again on its own (real clock) before it is
    // asked: a loaded machine then reads it a few milliseconds further on.
    if (llegar === 0) assert.equal(plan.llegarMs, 0);
    else assert.ok(plan.llegarMs > llegar - 10 && plan.llegarMs <= llegar, String(plan.llegarMs));
    assert.equal(plan.fundidoFinalMs, fundidoFinal);
    let l = await leer(s.pagina);
    if (modo === "llegar") {
      assert.ok(Math.abs((await s.pagina.evaluate(() => document.querySelector("video").playbackRate)) - 417 / 150) < 0.01);
      assert.equal(l.fuera, false);
    } else {
      assert.deepEqual([l.final, l.primero, l.clip.split(" ").includes("tapada"), l.fuera], ["ve", "tapada", true, false]);
    }
    await s.pagina.clock.runFor(150);
    l = await leer(s.pagina);
    assert.equal(l.fuera, true);
    assert.equal(l.fundido, "150ms");
    assert.equal(l.pausado, true);
    await s.pagina.clock.runFor(179);
    assert.equal((await leer(s.pagina)).montada, true);
    await s.pagina.clock.runFor(1);
    l = await leer(s.pagina);
    assert.equal(l.montada, false);
    assert.equal(l.registro.retiradas, 1);
  }
});

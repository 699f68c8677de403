// The loading screen's pure decisions, evaluated with plain numbers for time.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const E = require("../../arranque/carga/estado.js");

function cada(casos, f) {
  for (const c of casos) {
    try {
      f(c);
    } catch (e) {
      e.message = `${JSON.stringify(c)}: ${e.message}`;
      throw e;
    }
  }
}

test("its members come in the fixed order and its records are frozen", () => {
  assert.deepEqual(Object.keys(E), [
    "T", "CLIP", "FONDOS", "fondo", "vista", "planFinal", "formato", "VIDEOS_OPACOS",
    "video", "capas", "textos", "TEXTOS", "leerHash", "conHash", "MARCA_HASH",
  ]);
  for (const r of [E, E.T, E.CLIP, E.FONDOS, E.VIDEOS_OPACOS, E.TEXTOS, E.TEXTOS.es]) {
    assert.ok(Object.isFrozen(r));
  }
  assert.throws(() => {
    "use strict";
    E.T.UMBRAL_MS = 1;
  }, TypeError);
  assert.equal(E.MARCA_HASH, "tirk-carga=");
});

test("the clip's timing agrees with its description file", () => {
  const giro = JSON.parse(fs.readFileSync(path.join(__dirname, "../../arranque/carga/giro.json"), "utf8"));
  assert.equal(E.CLIP.duracion_s, giro.duracion_s);
  assert.equal(E.CLIP.bucle_desde_s, giro.bucle_desde_s);
  assert.equal(E.CLIP.contacto_s, giro.contacto_s);
  assert.equal(E.CLIP.final_s, giro.final_s);
  assert.ok(Math.abs(giro.fotogramas / giro.fps - giro.duracion_s) < 0.001);
  assert.equal(giro.mac_opaco.prod.archivo, E.VIDEOS_OPACOS.prod);
  assert.equal(giro.mac_opaco.dev.archivo, E.VIDEOS_OPACOS.dev);
  assert.equal(giro.mac_opaco.prod.fondo, E.FONDOS.prod);
  assert.equal(giro.mac_opaco.dev.fondo, E.FONDOS.dev);
});

test("fondo gives the dev colour only for exactly \"dev\"", () => {
  cada(
    [
      ["dev", "#123A6B"],
      ["prod", "#0B3D24"],
      ["DEV", "#0B3D24"],
      ["dev ", "#0B3D24"],
      [undefined, "#0B3D24"],
      [null, "#0B3D24"],
      [1, "#0B3D24"],
    ],
    ([v, esperado]) => assert.equal(E.fondo(v), esperado)
  );
});

test("vista: the phases and their inclusive thresholds", () => {
  const n = (fase, imagen, conectando, reintentar, anunciar) => ({ fase, imagen, conectando, reintentar, anunciar });
  cada(
    [
      [{ ahora: -50 }, n("quieta", "primero", false, false, false)],
      [{ ahora: 0 }, n("quieta", "primero", false, false, false)],
      [{ ahora: 399 }, n("quieta", "primero", false, false, false)],
      [{ ahora: 400 }, n("animando", "clip", false, false, true)],
      [{ ahora: 2999 }, n("animando", "clip", false, false, true)],
      [{ ahora: 3000 }, n("conectando", "clip", true, false, true)],
      [{ ahora: 399, reducido: true }, n("quieta", "primero", false, false, false)],
      [{ ahora: 400, reducido: true }, n("animando", "final", false, false, true)],
      [{ ahora: 5000, reducido: true }, n("conectando", "final", true, false, true)],
      [{ ahora: 100, fallo: true }, n("fallo", "primero", false, true, true)],
      [{ ahora: 400, fallo: true }, n("fallo", "final", false, true, true)],
      [{ ahora: 9000, fallo: true }, n("fallo", "final", false, true, true)],
      [{ ahora: -1, fallo: true, reducido: true }, n("fallo", "primero", false, true, true)],
    ],
    ([e, esperado]) => assert.deepEqual(E.vista(e), esperado)
  );
});

test("every time argument must be a finite number, named in the error", () => {
  const casos = [
    [() => E.vista(), "ahora"],
    [() => E.vista(null), "ahora"],
    [() => E.vista({}), "ahora"],
    [() => E.vista({ ahora: NaN }), "ahora"],
    [() => E.vista({ ahora: Infinity }), "ahora"],
    [() => E.vista({ ahora: "500" }), "ahora"],
    [() => E.planFinal(), "ahora"],
    [() => E.planFinal({ ahora: null, posClip: 5 }), "ahora"],
    [() => E.conHash("https://x/", NaN, false), "ms"],
    [() => E.conHash("https://x/", "12", false), "ms"],
    [() => E.conHash("https://x/", undefined, true), "ms"],
  ];
  for (const [f, nombre] of casos) {
    assert.throws(f, (e) => e instanceof TypeError && e.message === `carga: ${nombre} no es un número`);
  }
});

test("planFinal: the finale for each moment and clip position", () => {
  const directo = { modo: "directo", llegarMs: 0, ritmo: 1, fundidoFinalMs: 0, fundidoMs: 150, totalMs: 150 };
  const fundir = { modo: "fundir", llegarMs: 0, ritmo: 1, fundidoFinalMs: 150, fundidoMs: 150, totalMs: 300 };
  const reducido = { modo: "fundir", llegarMs: 0, ritmo: 1, fundidoFinalMs: 0, fundidoMs: 150, totalMs: 150 };
  cada(
    [
      [{ ahora: 399, posClip: 5 }, directo],
      [{ ahora: 5000, posClip: 5, destino: true }, directo],
      [{ ahora: 5000, posClip: null }, directo],
      [{ ahora: 5000 }, directo],
      [{ ahora: 5000, posClip: "5" }, directo],
      [{ ahora: 5000, posClip: NaN }, directo],
      [{ ahora: 5000, posClip: 5, reducido: true }, reducido],
      [{ ahora: 5000, posClip: 1 }, fundir],
      [{ ahora: 5000, posClip: 4.874 }, fundir],
      [{ ahora: 5000, posClip: 5.292 + 1 / 24 }, fundir],
      [{ ahora: 5000, posClip: 5.292 }, { modo: "llegar", llegarMs: 0, ritmo: 1, fundidoFinalMs: 0, fundidoMs: 150, totalMs: 150 }],
      [{ ahora: 5000, posClip: 5.2 }, { modo: "llegar", llegarMs: 92, ritmo: 1, fundidoFinalMs: 0, fundidoMs: 150, totalMs: 242 }],
    ],
    ([e, esperado]) => {
      const p = E.planFinal(e);
      assert.equal(p.modo, esperado.modo);
      for (const k of ["llegarMs", "ritmo", "fundidoFinalMs", "fundidoMs", "totalMs"]) {
        assert.ok(Math.abs(p[k] - esperado[k]) < 1e-6, `${k}: ${p[k]} != ${esperado[k]}`);
      }
    }
  );
});

test("planFinal at the contact instant plays the clip faster to arrive within 150 ms", () => {
  const p = E.planFinal({ ahora: 5000, posClip: 4.875 });
  assert.equal(p.modo, "llegar");
  assert.equal(p.llegarMs, 150);
  assert.ok(Math.abs(p.ritmo - 417 / 150) < 1e-9);
  assert.equal(p.totalMs, 300);
});

test("planFinal takes a clip timing of its own and never lasts over 300 ms", () => {
  const clip = { duracion_s: 2, bucle_desde_s: 0, contacto_s: 1, final_s: 1.5 };
  assert.equal(E.planFinal({ ahora: 900, posClip: 1.2, clip }).modo, "llegar");
  assert.equal(E.planFinal({ ahora: 900, posClip: 4.9 }).modo, "llegar");
  assert.equal(E.planFinal({ ahora: 900, posClip: 4.9, clip }).modo, "fundir");
  for (let ahora = -100; ahora < 9000; ahora += 97) {
    for (const posClip of [null, 0, 2, 4.875, 5, 5.292, 5.3, 7.3, NaN]) {
      for (const reducido of [false, true]) {
        for (const destino of [false, true]) {
          const p = E.planFinal({ ahora, posClip, reducido, destino });
          assert.ok(p.totalMs <= 300, JSON.stringify({ ahora, posClip, reducido, destino, p }));
          if (reducido) assert.notEqual(p.modo, "llegar");
        }
      }
    }
  }
});

test("formato and video choose the clip by web view, variant and preferences", () => {
  const WIN =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0";
  const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  const MAC_CHROME =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
  const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";
  cada(
    [
      [WIN, "webm"],
      [MAC, "mp4"],
      [MAC_CHROME, "webm"],
      [LINUX, "webm"],
      ["", "webm"],
      [undefined, "webm"],
      [42, "webm"],
    ],
    ([ua, f]) => assert.equal(E.formato(ua), f)
  );
  cada(
    [
      [{ ua: WIN, variante: "dev" }, "giro.webm"],
      [{ ua: MAC, variante: "prod" }, "giro-prod.mp4"],
      [{ ua: MAC, variante: "dev" }, "giro-dev.mp4"],
      [{ ua: MAC, variante: "DEV " }, "giro-prod.mp4"],
      [{ ua: MAC }, "giro-prod.mp4"],
      [{ ua: LINUX, variante: "dev" }, "giro.webm"],
      [{}, "giro.webm"],
      [undefined, "giro.webm"],
      [{ ua: WIN, reducido: true }, null],
      [{ ua: MAC, variante: "dev", reducido: true }, null],
      [{ ua: MAC, variante: "prod", forzados: true }, null],
      [{ ua: LINUX, forzados: true }, null],
    ],
    ([e, f]) => assert.equal(E.video(e), f)
  );
});

test("capas: exactly one picture of the stack is seen, whatever the inputs", () => {
  const visible = (c) => {
    const seen = [];
    if (!c.tapaPrimero) seen.push("primero");
    if (c.clip && !c.tapaClip) seen.push("clip");
    if (c.final) seen.push("final");
    return seen;
  };
  for (const imagen of ["primero", "clip", "final", undefined]) {
    for (const fase of ["quieta", "animando", "conectando", "fallo"]) {
      for (const hayClip of [false, true]) {
        for (const clipListo of [false, true]) {
          const c = E.capas({ imagen, fase, hayClip, clipListo });
          assert.equal(visible(c).length, 1, JSON.stringify({ imagen, fase, hayClip, clipListo, c }));
        }
      }
    }
  }
  cada(
    [
      // Clip ready but the still first frame wanted: nothing covered.
      [{ imagen: "primero", fase: "quieta", hayClip: true, clipListo: true }, { clip: false, final: false, tapaPrimero: false, tapaClip: false }],
      // Clip wanted but without a frame yet: the first frame stays.
      [{ imagen: "clip", fase: "animando", hayClip: true, clipListo: false }, { clip: false, final: false, tapaPrimero: false, tapaClip: false }],
      [{ imagen: "clip", fase: "animando", hayClip: true, clipListo: true }, { clip: true, final: false, tapaPrimero: true, tapaClip: false }],
      // A broken clip gives way to the final still.
      [{ imagen: "clip", fase: "conectando", hayClip: false, clipListo: true }, { clip: false, final: true, tapaPrimero: true, tapaClip: true }],
      // A failure covers the paused clip even while the first frame was wanted.
      [{ imagen: "primero", fase: "fallo", hayClip: true, clipListo: true }, { clip: false, final: true, tapaPrimero: true, tapaClip: true }],
      [{ imagen: "final", fase: "animando", hayClip: true, clipListo: true }, { clip: false, final: true, tapaPrimero: true, tapaClip: true }],
      [undefined, { clip: false, final: false, tapaPrimero: false, tapaClip: false }],
    ],
    ([e, esperado]) => assert.deepEqual(E.capas(e), esperado)
  );
});

test("textos: language key, Spanish fallback and the product name", () => {
  cada(
    [
      ["de-AT", "Tirk", { idioma: "de", nombre: "Tirk wird geladen", conectando: "Verbindung wird hergestellt…", sin: "Keine Verbindung zu Tirk", reintentar: "Erneut versuchen" }],
      ["EN-us", "Tirk", { idioma: "en", nombre: "Loading Tirk", conectando: "Connecting…", sin: "Can't reach Tirk", reintentar: "Retry" }],
      ["pt-BR", "Tirk", { idioma: "pt", nombre: "Carregando o Tirk", conectando: "Conectando…", sin: "Sem conexão com o Tirk", reintentar: "Tentar novamente" }],
      ["fr", "Tirk", { idioma: "fr", nombre: "Chargement de Tirk", conectando: "Connexion…", sin: "Impossible de joindre Tirk", reintentar: "Réessayer" }],
      ["ja-JP", "Tirk", { idioma: "es", nombre: "Cargando Tirk", conectando: "Conectando…", sin: "Sin conexión con Tirk", reintentar: "Reintentar" }],
      [undefined, "Tirk", { idioma: "es", nombre: "Cargando Tirk", conectando: "Conectando…", sin: "Sin conexión con Tirk", reintentar: "Reintentar" }],
      ["", "Tirk", { idioma: "es", nombre: "Cargando Tirk", conectando: "Conectando…", sin: "Sin conexión con Tirk", reintentar: "Reintentar" }],
    ],
    ([idioma, marca, esperado]) => assert.deepEqual(E.textos(idioma, marca), esperado)
  );
  cada(
    [
      ["", "Sin conexión con Tirk"],
      ["   \t", "Sin conexión con Tirk"],
      [undefined, "Sin conexión con Tirk"],
      [7, "Sin conexión con Tirk"],
      ["  Otra  ", "Sin conexión con   Otra  "],
      ["$&$'$`$$", "Sin conexión con $&$'$`$$"],
      ["{marca}", "Sin conexión con {marca}"],
    ],
    ([marca, sin]) => assert.equal(E.textos("es", marca).sin, sin)
  );
  for (const [clave, t] of Object.entries(E.TEXTOS)) {
    assert.ok(/…$/.test(t.conectando) && !t.conectando.includes("..."), clave);
  }
});

test("leerHash accepts only a whole marker below 600000 ms", () => {
  cada(
    [
      ["#tirk-carga=80", { ms: 80, destino: false }],
      ["#tirk-carga=1235&d", { ms: 1235, destino: true }],
      ["#tirk-carga=0", { ms: 0, destino: false }],
      ["#tirk-carga=000012", { ms: 12, destino: false }],
      ["#tirk-carga=599999&d", { ms: 599999, destino: true }],
      ["#tirk-carga=600000", null],
      ["#tirk-carga=999999", null],
      ["#tirk-carga=1234567", null],
      ["#tirk-carga=", null],
      ["#tirk-carga=-5", null],
      ["#tirk-carga=12a", null],
      ["#tirk-carga=١٢", null],
      ["#tirk-carga=12&x", null],
      ["#tirk-carga=12&d&d", null],
      ["#tirk-carga=12\n", null],
      ["#otra=12", null],
      ["#x#tirk-carga=12", null],
      ["tirk-carga=12", null],
      ["", null],
      [undefined, null],
      [null, null],
    ],
    ([hash, esperado]) => assert.deepEqual(E.leerHash(hash), esperado)
  );
});

test("conHash replaces any fragment with the marker of the rounded time", () => {
  cada(
    [
      ["https://app.tirk.chat/t/a/c/1", 1234.6, true, "https://app.tirk.chat/t/a/c/1#tirk-carga=1235&d"],
      ["https://app.tirk.chat/?q=1#viejo", 0, false, "https://app.tirk.chat/?q=1#tirk-carga=0"],
      ["https://app.tirk.chat/#a#b", 12, false, "https://app.tirk.chat/#tirk-carga=12"],
      ["https://app.tirk.chat/", -40, false, "https://app.tirk.chat/#tirk-carga=0"],
      ["https://app.tirk.chat/", -0.4, true, "https://app.tirk.chat/#tirk-carga=0&d"],
      ["https://app.tirk.chat/", 0.5, false, "https://app.tirk.chat/#tirk-carga=1"],
    ],
    ([destino, ms, conDestino, esperado]) => assert.equal(E.conHash(destino, ms, conDestino), esperado)
  );
  // What the start page hands over, the layer over the web app reads back.
  for (const ms of [0, 399.4, 5000, 599999.4]) {
    const u = new URL(E.conHash("https://app.tirk.chat/t/a", ms, true));
    assert.deepEqual(E.leerHash(u.hash), { ms: Math.round(ms), destino: true });
  }
  // After ten minutes of waiting the marker is still written, and then ignored.
  assert.equal(E.leerHash(new URL(E.conHash("https://a/", 600000, false)).hash), null);
});

test("the script files use LF line ends only", () => {
  for (const n of ["estado.js", "capa.js", "encima.js"]) {
    const texto = fs.readFileSync(path.join(__dirname, "../../arranque/carga", n), "utf8");
    assert.ok(!texto.includes("\r"), n);
  }
});

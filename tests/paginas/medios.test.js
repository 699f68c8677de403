// The shipped media and icon: formats, sizes, the description file that records them,
// and what a browser actually shows of the clip and its two stills.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const a = require("./apoyo.js");

const CARGA = path.join(a.ARRANQUE, "carga");
const giro = JSON.parse(fs.readFileSync(path.join(CARGA, "giro.json"), "utf8"));
const tam = (n) => fs.statSync(path.join(CARGA, n)).size;

function sonda(archivo) {
  const salida = execFileSync(
    "ffprobe",
    ["-v", "error", "-count_frames", "-select_streams", "v:0", "-show_streams", "-of", "json", path.join(CARGA, archivo)],
    { encoding: "utf8" }
  );
  return JSON.parse(salida).streams[0];
}

// The top-level boxes of an MP4, in file order.
function cajas(buf) {
  const r = [];
  for (let i = 0; i + 8 <= buf.length; ) {
    let n = buf.readUInt32BE(i);
    if (n === 1) n = Number(buf.readBigUInt64BE(i + 8));
    r.push(buf.toString("latin1", i + 4, i + 8));
    if (n < 8) break;
    i += n;
  }
  return r;
}

test("arranque holds only the shipped files, since every one of them is embedded", () => {
  const lista = [];
  const recorrer = (dir, base) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const rel = base + "/" + e.name;
      if (e.isDirectory()) recorrer(path.join(dir, e.name), rel);
      else lista.push(rel);
    }
  };
  recorrer(a.ARRANQUE, "");
  assert.deepEqual(lista.sort(), [
    "/carga/capa.js",
    "/carga/encima.js",
    "/carga/estado.js",
    "/carga/giro-dev.mp4",
    "/carga/giro-final.webp",
    "/carga/giro-primero.png",
    "/carga/giro-prod.mp4",
    "/carga/giro.json",
    "/carga/giro.webm",
    "/icono.png",
    "/index.html",
    "/llamada.html",
  ]);
});

test("giro.json records the media's real sizes, each within its budget", () => {
  assert.deepEqual(giro.bytes, {
    webm: tam("giro.webm"),
    mp4_prod: tam("giro-prod.mp4"),
    mp4_dev: tam("giro-dev.mp4"),
    "final.webp": tam("giro-final.webp"),
    "primero.png": tam("giro-primero.png"),
  });
  for (const n of ["giro.webm", "giro-prod.mp4", "giro-dev.mp4"]) assert.ok(tam(n) < 300000, n);
  for (const n of ["giro-primero.png", "giro-final.webp"]) assert.ok(tam(n) < 60000, n);
  assert.equal(giro.final_imagen, "giro-final.webp");
  assert.equal(giro.windows_alfa, "giro.webm");
  assert.deepEqual(giro.recorte_720, [40, 40, 640]);
  // The generator and the drawing it names are in the repository.
  assert.ok(fs.existsSync(path.join(a.RAIZ, giro.mac_opaco.generador)));
  assert.ok(fs.existsSync(path.join(a.RAIZ, giro.mac_opaco.fuente.split(" ")[0])));
});

test("the stills: PNG and WebP with alpha, 320 × 320", () => {
  const primero = a.leerPng(fs.readFileSync(path.join(CARGA, "giro-primero.png")));
  assert.deepEqual([primero.ancho, primero.alto, primero.profundidad, primero.tipo], [320, 320, 8, 6]);
  assert.equal(primero.pixel(0, 0)[3], 0);
  assert.equal(primero.pixel(160, 150)[3], 255);

  const webp = fs.readFileSync(path.join(CARGA, "giro-final.webp"));
  assert.equal(webp.toString("latin1", 0, 4), "RIFF");
  assert.equal(webp.readUInt32LE(4), webp.length - 8);
  assert.equal(webp.toString("latin1", 8, 16), "WEBPVP8X");
  assert.ok(webp[20] & 0x10, "sin alfa");
  assert.equal(webp.readUIntLE(24, 3) + 1, 320);
  assert.equal(webp.readUIntLE(27, 3) + 1, 320);
});

test("the icon: 288 × 288 RGBA, the mascot on the dark-green square with transparent corners", () => {
  const icono = a.leerPng(fs.readFileSync(path.join(a.ARRANQUE, "icono.png")));
  assert.deepEqual([icono.ancho, icono.alto, icono.profundidad, icono.tipo], [288, 288, 8, 6]);
  for (const [x, y] of [
    [0, 0],
    [287, 0],
    [0, 287],
    [287, 287],
  ]) {
    assert.equal(icono.pixel(x, y)[3], 0, `${x},${y}`);
  }
  for (const [x, y] of [
    [144, 2],
    [2, 144],
    [285, 144],
    [144, 285],
  ]) {
    assert.deepEqual(icono.pixel(x, y), [...a.hex("#0B3D24"), 255], `${x},${y}`);
  }
  const centro = icono.pixel(144, 100);
  assert.ok(centro[1] > 180 && centro[3] === 255, String(centro));
});

test("the clip with transparency: VP9 with alpha, 320 × 320, 176 frames at 24 fps", () => {
  const v = sonda("giro.webm");
  assert.equal(v.codec_name, "vp9");
  assert.deepEqual([v.width, v.height], [320, 320]);
  assert.equal(v.r_frame_rate, "24/1");
  assert.equal(Number(v.nb_read_frames), giro.fotogramas);
  assert.equal(v.tags && v.tags.alpha_mode, "1");
  assert.equal(giro.fps, 24);
  assert.equal(giro.lado_px, 320);
});

test("the opaque clips: H.264 High 3.0, 640 × 640, index first, each on its background", () => {
  for (const [archivo, fondo] of [
    ["giro-prod.mp4", giro.mac_opaco.prod.fondo],
    ["giro-dev.mp4", giro.mac_opaco.dev.fondo],
  ]) {
    const v = sonda(archivo);
    assert.deepEqual(
      [v.codec_name, v.profile, v.level, v.width, v.height, v.pix_fmt, v.color_range, v.color_space, v.color_transfer, v.color_primaries],
      ["h264", "High", 30, 640, 640, "yuv420p", "tv", "bt709", "iec61966-2-1", "bt709"],
      archivo
    );
    assert.equal(Number(v.nb_read_frames), giro.fotogramas);
    const orden = cajas(fs.readFileSync(path.join(CARGA, archivo)));
    assert.ok(orden.indexOf("moov") >= 0 && orden.indexOf("moov") < orden.indexOf("mdat"), orden.join(" "));
    const crudo = execFileSync(
      "ffmpeg",
      ["-v", "error", "-i", path.join(CARGA, archivo), "-frames:v", "1", "-vf", "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
      { maxBuffer: 4 << 20 }
    );
    assert.equal(crudo.length, 640 * 640 * 3);
    assert.ok(a.cerca([...crudo.subarray(0, 3)], a.hex(fondo), 3), `${archivo}: ${[...crudo.subarray(0, 3)]}`);
  }
  assert.equal(giro.mac_opaco.lado_px, 640);
});

let navegador;
let local;

before(async () => {
  navegador = await a.lanzar();
  local = await a.servidorLocal({ "/__prueba/vacia": "<!doctype html><title>vacia</title>" });
});

after(async () => {
  await navegador.close();
  await local.cerrar();
});

test("in the browser the clip keeps its transparency and its frames match the two stills", async () => {
  const pagina = await navegador.newPage();
  await pagina.goto(local.origen + "/__prueba/vacia");
  const r = await pagina.evaluate(async (finalS) => {
    const datos = (fuente) => {
      const c = document.createElement("canvas");
      c.width = 320;
      c.height = 320;
      const g = c.getContext("2d");
      g.drawImage(fuente, 0, 0, 320, 320);
      return g.getImageData(0, 0, 320, 320).data;
    };
    const imagen = (src) =>
      new Promise((listo, mal) => {
        const i = new Image();
        i.onload = () => listo(i);
        i.onerror = mal;
        i.src = src;
      });
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "auto";
    v.src = "/carga/giro.webm";
    await new Promise((listo, mal) => {
      v.onloadeddata = listo;
      v.onerror = () => mal(new Error("vídeo: " + (v.error && v.error.code)));
    });
    const en = async (t) => {
      const hecho = new Promise((listo) => v.addEventListener("seeked", listo, { once: true }));
      v.currentTime = t;
      await hecho;
      return datos(v);
    };
    // Mean difference per channel, over the whole picture, colour weighted by alpha.
    const diferencia = (x, y) => {
      let suma = 0;
      for (let i = 0; i < x.length; i += 4) {
        for (let c = 0; c < 3; c++) suma += Math.abs((x[i + c] * x[i + 3]) / 255 - (y[i + c] * y[i + 3]) / 255);
        suma += Math.abs(x[i + 3] - y[i + 3]);
      }
      return suma / x.length;
    };
    const inicio = await en(0);
    const fin = await en(finalS + 0.01);
    const primero = datos(await imagen("/carga/giro-primero.png"));
    const final = datos(await imagen("/carga/giro-final.webp"));
    const px = (d, x, y) => Array.from(d.slice((y * 320 + x) * 4, (y * 320 + x) * 4 + 4));
    return {
      esquina: px(inicio, 0, 0),
      centro: px(inicio, 160, 150),
      conPrimero: diferencia(inicio, primero),
      conFinal: diferencia(fin, final),
      cruzado: diferencia(fin, primero),
    };
  }, giro.final_s);
  assert.equal(r.esquina[3], 0, String(r.esquina));
  assert.equal(r.centro[3], 255, String(r.centro));
  assert.ok(r.conPrimero < 1, `primer fotograma ${r.conPrimero}`);
  assert.ok(r.conFinal < 1, `fotograma final ${r.conFinal}`);
  // The two stills differ, so the comparisons above do tell frames apart.
  assert.ok(r.cruzado > 4 * Math.max(r.conPrimero, r.conFinal), `cruzado ${r.cruzado}`);
});

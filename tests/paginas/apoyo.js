// Shared equipment of the page tests: Debian's Chromium driven by playwright-core, a
// server of the local pages, a loopback web origin whose behaviour the test chooses, a
// fake page bridge that records every invocation, and a small PNG reader.
"use strict";

const { chromium } = require("playwright-core");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");

const RAIZ = path.resolve(__dirname, "..", "..");
const ARRANQUE = path.join(RAIZ, "arranque");
const CHROMIUM = process.env.TIRK_CHROMIUM || "/usr/bin/chromium";

function capturas() {
  const dir = process.env.TIRK_CAPTURAS || path.join(RAIZ, "build", "capturas");
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

async function lanzar() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-gpu",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

const TIPOS = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".webp": "image/webp",
  ".webm": "video/webm",
  ".mp4": "video/mp4",
};

function escuchar(servidor) {
  return new Promise((listo) => servidor.listen(0, "127.0.0.1", () => listo(servidor.address().port)));
}

function cerrar(servidor) {
  if (servidor.closeAllConnections) servidor.closeAllConnections();
  return new Promise((listo) => servidor.close(() => listo()));
}

// The local pages as the shell serves them: decoded path, then the path, path + ".html",
// path + "/index.html", and "/index.html". Extra pages for the tests' own harnesses.
async function servidorLocal(extra = {}) {
  const servidor = http.createServer((pet, res) => {
    const url = new URL(pet.url, "http://x");
    if (Object.prototype.hasOwnProperty.call(extra, url.pathname)) {
      res.writeHead(200, { "content-type": TIPOS[".html"], "cache-control": "no-store" });
      res.end(extra[url.pathname]);
      return;
    }
    let ruta = decodeURIComponent(url.pathname).replace(/\/$/, "");
    const candidatos = ruta ? [ruta, ruta + ".html", ruta + "/index.html", "/index.html"] : ["/index.html"];
    for (const c of candidatos) {
      const archivo = path.join(ARRANQUE, c);
      if (!archivo.startsWith(ARRANQUE + path.sep)) continue;
      if (fs.existsSync(archivo) && fs.statSync(archivo).isFile()) {
        const cuerpo = fs.readFileSync(archivo);
        const cabeceras = {
          "content-type": TIPOS[path.extname(archivo)] || "application/octet-stream",
          "cache-control": "no-store",
          "accept-ranges": "bytes",
        };
        // Byte ranges, without which the browser cannot seek in a clip.
        const rango = /^bytes=(\d*)-(\d*)$/.exec(pet.headers.range || "");
        if (rango && (rango[1] || rango[2])) {
          let desde = rango[1] ? Number(rango[1]) : cuerpo.length - Number(rango[2]);
          let hasta = rango[1] && rango[2] ? Math.min(Number(rango[2]), cuerpo.length - 1) : cuerpo.length - 1;
          desde = Math.max(0, desde);
          if (desde > hasta) {
            res.writeHead(416, { "content-range": `bytes */${cuerpo.length}` }).end();
            return;
          }
          res.writeHead(206, { ...cabeceras, "content-range": `bytes ${desde}-${hasta}/${cuerpo.length}` });
          res.end(cuerpo.subarray(desde, hasta + 1));
          return;
        }
        res.writeHead(200, cabeceras);
        res.end(cuerpo);
        return;
      }
    }
    res.writeHead(404).end();
  });
  const puerto = await escuchar(servidor);
  return { origen: `http://127.0.0.1:${puerto}`, cerrar: () => cerrar(servidor) };
}

// The service's web origin. modo: "arriba" answers, "error" answers 500, "colgar" holds
// every answer until soltar(), "cortar" drops the connection. paginas maps a path to the
// HTML served there (the rest gets a plain page).
async function servidorWeb(paginas = {}) {
  const estado = { modo: "arriba", peticiones: [], colgadas: [] };
  const servidor = http.createServer((pet, res) => {
    estado.peticiones.push({ url: pet.url, cabeceras: pet.headers });
    const url = new URL(pet.url, "http://x");
    const responder = () => {
      if (estado.modo === "cortar") {
        pet.socket.destroy();
        return;
      }
      const estadoHttp = estado.modo === "error" ? 500 : 200;
      const pagina = paginas[url.pathname];
      if (typeof pagina === "function") {
        pagina(pet, res);
        return;
      }
      res.writeHead(estadoHttp, { "content-type": TIPOS[".html"], "cache-control": "no-store" });
      res.end(pagina || "<!doctype html><html><head><title>web</title></head><body><p>web</p></body></html>");
    };
    responder.url = pet.url;
    if (estado.modo === "colgar") estado.colgadas.push(responder);
    else responder();
  });
  const puerto = await escuchar(servidor);
  return {
    origen: `http://127.0.0.1:${puerto}`,
    estado,
    fijar(modo) {
      estado.modo = modo;
    },
    colgadas(ruta = "/") {
      return estado.colgadas.filter((r) => r.url === ruta).length;
    },
    soltar(modo = "arriba") {
      estado.modo = modo;
      const colgadas = estado.colgadas.splice(0);
      colgadas.forEach((r) => r());
    },
    cerrar: () => cerrar(servidor),
  };
}

// A port on which nothing listens: a web origin that is down.
async function puertoCerrado() {
  const servidor = http.createServer();
  const puerto = await escuchar(servidor);
  await cerrar(servidor);
  return `http://127.0.0.1:${puerto}`;
}

// The page bridge of the shell, faked. conf maps a command to {rechazar: value} (the
// promise is rejected with it), {nunca: true} (never settles), {retraso: ms, valor}
// (settles on the page's clock) or {valor}; a page may replace it with its own
// window.__tirkPruebaPuente. Every invocation is recorded on this side, so the record
// survives the page's navigations.
async function puenteFalso(contexto, conf = {}) {
  const llamadas = [];
  await contexto.exposeBinding("__tirkPruebaRegistrar", ({ frame }, comando, args) => {
    llamadas.push({ comando, args, url: frame.url(), marco: frame === frame.page().mainFrame() });
  });
  await contexto.addInitScript((c) => {
    const registrar = window.__tirkPruebaRegistrar;
    window.__ARMAZON__ = {
      invoke(comando, args) {
        registrar(comando, args === undefined ? null : JSON.parse(JSON.stringify(args)));
        const r = (window.__tirkPruebaPuente || c)[comando] || {};
        if ("rechazar" in r) return Promise.reject(r.rechazar);
        if (r.nunca) return new Promise(() => {});
        if (r.retraso) return new Promise((listo) => setTimeout(() => listo(r.valor ?? null), r.retraso));
        return Promise.resolve(r.valor ?? null);
      },
      listen() {
        return Promise.resolve(() => {});
      },
    };
  }, conf);
  return {
    llamadas,
    vaciar() {
      llamadas.length = 0;
    },
    de(comando) {
      return llamadas.filter((l) => l.comando === comando);
    },
  };
}

// Warnings and uncaught errors of every page of a context.
function consola(pagina) {
  const avisos = [];
  const errores = [];
  pagina.on("console", (m) => {
    if (m.type() === "warning") avisos.push(m.text());
  });
  pagina.on("pageerror", (e) => errores.push(String(e)));
  return {
    avisos,
    errores,
    vaciar() {
      avisos.length = 0;
      errores.length = 0;
    },
  };
}

// Lets the page's own promise callbacks and the loopback answers run while the fake
// clock stands still.
function pausa(ms = 50) {
  return new Promise((listo) => setTimeout(listo, ms));
}

async function esperar(condicion, { limite = 10000, paso = 20 } = {}) {
  const fin = Date.now() + limite;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > fin) throw new Error("esperar: la condición no llegó a cumplirse");
    await pausa(paso);
  }
}

// Decodes a non-interlaced 8-bit PNG (grey, RGB, grey+alpha or RGBA) into RGBA rows.
function leerPng(buf) {
  const firma = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!buf.subarray(0, 8).equals(firma)) throw new Error("no es un PNG");
  let i = 8;
  let ancho = 0;
  let alto = 0;
  let tipo = 0;
  let profundidad = 0;
  let entrelazado = 0;
  const datos = [];
  while (i < buf.length) {
    const n = buf.readUInt32BE(i);
    const t = buf.toString("latin1", i + 4, i + 8);
    const c = buf.subarray(i + 8, i + 8 + n);
    if (t === "IHDR") {
      ancho = c.readUInt32BE(0);
      alto = c.readUInt32BE(4);
      profundidad = c[8];
      tipo = c[9];
      entrelazado = c[12];
    } else if (t === "IDAT") {
      datos.push(c);
    } else if (t === "IEND") {
      break;
    }
    i += 12 + n;
  }
  const canales = { 0: 1, 2: 3, 4: 2, 6: 4 }[tipo];
  if (profundidad !== 8 || !canales || entrelazado) throw new Error("PNG no admitido");
  const crudo = zlib.inflateSync(Buffer.concat(datos));
  const paso = ancho * canales;
  const filas = Buffer.alloc(alto * paso);
  for (let y = 0; y < alto; y++) {
    const filtro = crudo[y * (paso + 1)];
    const fila = crudo.subarray(y * (paso + 1) + 1, (y + 1) * (paso + 1));
    for (let x = 0; x < paso; x++) {
      const a = x >= canales ? filas[y * paso + x - canales] : 0;
      const b = y > 0 ? filas[(y - 1) * paso + x] : 0;
      const cc = y > 0 && x >= canales ? filas[(y - 1) * paso + x - canales] : 0;
      let v = fila[x];
      if (filtro === 1) v += a;
      else if (filtro === 2) v += b;
      else if (filtro === 3) v += (a + b) >> 1;
      else if (filtro === 4) {
        const p = a + b - cc;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - cc);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : cc;
      }
      filas[y * paso + x] = v & 0xff;
    }
  }
  const rgba = Buffer.alloc(ancho * alto * 4);
  for (let p = 0; p < ancho * alto; p++) {
    const o = p * canales;
    if (canales === 1 || canales === 2) {
      rgba[p * 4] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = filas[o];
      rgba[p * 4 + 3] = canales === 2 ? filas[o + 1] : 255;
    } else {
      rgba[p * 4] = filas[o];
      rgba[p * 4 + 1] = filas[o + 1];
      rgba[p * 4 + 2] = filas[o + 2];
      rgba[p * 4 + 3] = canales === 4 ? filas[o + 3] : 255;
    }
  }
  return {
    ancho,
    alto,
    tipo,
    profundidad,
    pixel(x, y) {
      const o = (y * ancho + x) * 4;
      return [rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]];
    },
    // Colours counted on a coarse grid (4 bits a channel), most frequent first.
    colores() {
      const cuenta = new Map();
      for (let p = 0; p < ancho * alto; p++) {
        const k = ((rgba[p * 4] >> 4) << 8) | ((rgba[p * 4 + 1] >> 4) << 4) | (rgba[p * 4 + 2] >> 4);
        cuenta.set(k, (cuenta.get(k) || 0) + 1);
      }
      return [...cuenta.entries()].sort((x, y) => y[1] - x[1]);
    },
  };
}

function hex(color) {
  const n = parseInt(color.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function cerca(a, b, tolerancia) {
  return a.every((v, i) => Math.abs(v - b[i]) <= tolerancia);
}

// A screenshot that shows something: not one flat colour, and more than the background.
function noEnBlanco(png, fondo) {
  const colores = png.colores();
  const total = png.ancho * png.alto;
  const distintos = colores.filter(([, n]) => n > total / 2000).length;
  const f = hex(fondo);
  const clave = ((f[0] >> 4) << 8) | ((f[1] >> 4) << 4) | (f[2] >> 4);
  const deFondo = (colores.find(([k]) => k === clave) || [0, 0])[1];
  return { distintos, fraccionFondo: deFondo / total };
}

// The text that the main window's initialization script holds: globals, then, with the
// loading screen active, the sources as data addresses and the three loading scripts.
function guionInicial({
  origen,
  marca = "Tirk",
  ruta = null,
  variante = "prod",
  activa = true,
  fuentes = null,
} = {}) {
  const J = (v) => JSON.stringify(v);
  let s =
    "window.__TIRK_ORIGEN_WEB__ = " + J(origen) +
    "; window.__TIRK_MARCA__ = " + J(marca) +
    "; window.__TIRK_RUTA_INICIAL__ = " + J(ruta) +
    "; window.__TIRK_BARRA_INTEGRADA__ = true;\n" +
    "window.__TIRK_VARIANTE__ = " + J(variante) +
    "; window.__TIRK_CARGA_ACTIVA__ = " + J(activa) + ";\n";
  if (activa) {
    const dato = (tipo, archivo) =>
      "data:" + tipo + ";base64," + fs.readFileSync(path.join(ARRANQUE, "carga", archivo)).toString("base64");
    const f = fuentes || {
      final: dato("image/webp", "giro-final.webp"),
      primero: dato("image/png", "giro-primero.png"),
      video: dato("video/webm", "giro.webm"),
    };
    const leer = (n) => fs.readFileSync(path.join(ARRANQUE, "carga", n), "utf8");
    s += "window.__TIRK_CARGA_FUENTES__ = " + J(f) + ";\n";
    s += leer("estado.js") + "\n" + leer("capa.js") + "\n" + leer("encima.js");
  }
  return s;
}

function temporal(prefijo) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefijo));
}

module.exports = {
  RAIZ,
  ARRANQUE,
  capturas,
  lanzar,
  servidorLocal,
  servidorWeb,
  puertoCerrado,
  puenteFalso,
  consola,
  pausa,
  esperar,
  leerPng,
  hex,
  cerca,
  noEnBlanco,
  guionInicial,
  temporal,
};

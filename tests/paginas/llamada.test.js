// The incoming-call window's page in Chromium at the window's size: its query, texts,
// buttons, keys and the messages it sends through the page bridge.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const a = require("./apoyo.js");

const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const VENTANA = { width: 340, height: 132 };

let navegador;
let local;
const sesiones = new Map();

before(async () => {
  navegador = await a.lanzar();
  local = await a.servidorLocal({ "/__prueba/vacia": "<!doctype html><title>vacia</title>" });
});

after(async () => {
  for (const s of sesiones.values()) await s.contexto.close();
  await navegador.close();
  await local.cerrar();
});

async function sesion(opciones) {
  const clave = JSON.stringify(opciones);
  if (sesiones.has(clave)) return sesiones.get(clave);
  const contexto = await navegador.newContext({ locale: "es-ES", viewport: VENTANA, ...opciones });
  const registro = await a.puenteFalso(contexto);
  await contexto.addInitScript(() => {
    const conf = JSON.parse(localStorage.getItem("tirk-prueba") || "{}");
    if (conf.puente === false) delete window.__ARMAZON__;
    else window.__tirkPruebaPuente = conf.puente || {};
  });
  const pagina = await contexto.newPage();
  const con = a.consola(pagina);
  const s = { contexto, pagina, registro, con };
  sesiones.set(clave, s);
  return s;
}

// Opens the call page with the query of q (keys left out when undefined).
async function abrir(q = {}, { puente = {}, opciones = {} } = {}) {
  const s = await sesion(opciones);
  await s.pagina.goto(local.origen + "/__prueba/vacia");
  await s.pagina.evaluate((c) => localStorage.setItem("tirk-prueba", JSON.stringify(c)), { puente });
  const consulta = new URLSearchParams();
  for (const [k, v] of Object.entries(q)) if (v !== undefined) consulta.set(k, v);
  s.registro.vaciar();
  s.con.vaciar();
  await s.pagina.goto(local.origen + "/llamada.html?" + consulta.toString());
  return s;
}

function mensajes(s) {
  return s.registro.llamadas.map((l) => [l.comando, l.args]);
}

function texto(s) {
  return s.pagina.evaluate(() => ({
    idioma: document.documentElement.lang,
    titulo: document.title,
    nombre: document.getElementById("titulo").textContent,
    sub: document.getElementById("sub").textContent,
    botones: [...document.querySelectorAll(".acciones button")].map((b) => [b.id, b.textContent]),
  }));
}

test("texts by language, Spanish for any other or a missing one", async () => {
  const casos = [
    ["es", "es", "Ana te llama", "Llamada de voz", ["Silenciar", "Rechazar", "Contestar"]],
    ["en", "en", "Ana is calling you", "Voice call", ["Silence", "Decline", "Answer"]],
    ["pt", "pt", "Ana está ligando", "Chamada de voz", ["Silenciar", "Recusar", "Atender"]],
    ["fr", "fr", "Ana vous appelle", "Appel vocal", ["Silence", "Refuser", "Répondre"]],
    ["de", "de", "Ana ruft dich an", "Sprachanruf", ["Stumm", "Ablehnen", "Annehmen"]],
    ["it", "es", "Ana te llama", "Llamada de voz", ["Silenciar", "Rechazar", "Contestar"]],
    ["PT", "es", "Ana te llama", "Llamada de voz", ["Silenciar", "Rechazar", "Contestar"]],
    ["toString", "es", "Ana te llama", "Llamada de voz", ["Silenciar", "Rechazar", "Contestar"]],
    [undefined, "es", "Ana te llama", "Llamada de voz", ["Silenciar", "Rechazar", "Contestar"]],
  ];
  for (const [idioma, lang, titulo, sub, etiquetas] of casos) {
    const s = await abrir({ llamada: ID, nombre: "Ana", idioma });
    assert.deepEqual(
      await texto(s),
      {
        idioma: lang,
        titulo,
        nombre: "Ana",
        sub,
        botones: [
          ["silenciar", etiquetas[0]],
          ["rechazar", etiquetas[1]],
          ["contestar", etiquetas[2]],
        ],
      },
      String(idioma)
    );
  }
});

test("the caller's name is text, never markup, and the title shows it the same way", async () => {
  const casos = ["<b>Eva</b><img src=x onerror=alert(1)>", "$&$'$`$$ {nombre}", "Zoë & Co 🙂", "  ", ""];
  for (const nombre of casos) {
    const s = await abrir({ llamada: ID, nombre, idioma: "en" });
    const r = await s.pagina.evaluate(() => ({
      nombre: document.getElementById("titulo").textContent,
      hijos: document.getElementById("titulo").childElementCount,
      imagenes: document.images.length,
      titulo: document.title,
    }));
    // document.title collapses white space as it reads the title back.
    const titulo = (nombre + " is calling you").replace(/[ \t\n\f\r]+/g, " ").trim();
    assert.deepEqual(r, { nombre, hijos: 0, imagenes: 0, titulo }, JSON.stringify(nombre));
    assert.deepEqual(s.con.errores, []);
  }
});

test("a long name stays on one line and ends in an ellipsis", async () => {
  const nombre = "Bartolomé Esteban Murillo de la Santísima Trinidad y Todos los Santos Jr".padEnd(79, "x") + "…";
  const s = await abrir({ llamada: ID, nombre });
  const r = await s.pagina.evaluate(() => {
    const t = document.getElementById("titulo");
    const cs = getComputedStyle(t);
    return {
      recortado: t.scrollWidth > t.clientWidth,
      puntos: cs.textOverflow,
      una: t.getBoundingClientRect().height < 2 * parseFloat(cs.fontSize),
      dentro: document.documentElement.scrollWidth <= innerWidth,
    };
  });
  assert.deepEqual(r, { recortado: true, puntos: "ellipsis", una: true, dentro: true });
});

test("buttons and keys send their message with the call's id, every time", async () => {
  const s = await abrir({ llamada: ID, nombre: "Ana", idioma: "es" });
  // The answer button has the focus: the first Enter answers.
  await s.pagina.keyboard.press("Enter");
  await s.pagina.click("#rechazar");
  await s.pagina.click("#rechazar");
  await s.pagina.click("#silenciar");
  // Escape silences even while Decline has the focus; it never declines.
  await s.pagina.focus("#rechazar");
  await s.pagina.keyboard.press("Escape");
  // A held key repeats: one message per repeat.
  await s.pagina.keyboard.down("Escape");
  await s.pagina.keyboard.down("Escape");
  await s.pagina.keyboard.up("Escape");
  await s.pagina.click("#contestar");
  await a.esperar(() => s.registro.llamadas.length === 8);
  const m = (tipo) => ["tirk_llamada_mensaje", { mensaje: { tipo, llamada: ID } }];
  assert.deepEqual(mensajes(s), [
    m("contestar"),
    m("rechazar"),
    m("rechazar"),
    m("silenciar"),
    m("silenciar"),
    m("silenciar"),
    m("silenciar"),
    m("contestar"),
  ]);
  // The page itself never changes after a press.
  assert.equal((await texto(s)).nombre, "Ana");
});

test("a refused message is warned about; a missing id is sent as it is", async () => {
  const s = await abrir({ nombre: "Ana" }, { puente: { tirk_llamada_mensaje: { rechazar: "mensaje_no_valido" } } });
  await s.pagina.click("#silenciar");
  await a.esperar(() => s.con.avisos.length === 1);
  assert.equal(s.con.avisos[0], "llamada: el botón no llegó a Tirk mensaje_no_valido");
  assert.deepEqual(mensajes(s), [["tirk_llamada_mensaje", { mensaje: { tipo: "silenciar", llamada: "" } }]]);
  await s.pagina.click("#contestar");
  await a.esperar(() => s.con.avisos.length === 2);
});

test("without the page bridge the buttons do nothing and nothing breaks", async () => {
  const s = await abrir({ llamada: ID, nombre: "Ana" }, { puente: false });
  await s.pagina.click("#contestar");
  await s.pagina.keyboard.press("Escape");
  await a.pausa(100);
  assert.deepEqual(s.registro.llamadas, []);
  assert.deepEqual(s.con.errores, []);
  assert.deepEqual(s.con.avisos, []);
});

test("layout: dialog, drag regions, button order and the pulsing halo", async () => {
  for (const [opciones, animacion] of [
    [{}, "latido 1.6s infinite"],
    [{ reducedMotion: "reduce" }, "none"],
  ]) {
    const s = await abrir({ llamada: ID, nombre: "Ana" }, { opciones });
    const r = await s.pagina.evaluate(() => {
      const main = document.querySelector("main");
      const aro = getComputedStyle(document.querySelector(".aro"));
      const caja = (id) => document.getElementById(id).getBoundingClientRect();
      const titulo = document.getElementById("titulo");
      return {
        dialogo: [main.getAttribute("role"), main.getAttribute("aria-labelledby")],
        alerta: [titulo.getAttribute("role"), titulo.getAttribute("aria-live")],
        arrastre: [document.body.hasAttribute("data-armazon-arrastre"), document.querySelector(".quien").hasAttribute("data-armazon-arrastre")],
        oculto: document.querySelector(".aro").getAttribute("aria-hidden"),
        animacion: aro.animationName === "none" ? "none" : `${aro.animationName} ${aro.animationDuration} ${aro.animationIterationCount}`,
        izquierda: Math.round(caja("silenciar").left),
        derecha: Math.round(innerWidth - caja("contestar").right),
        juntos: Math.round(caja("contestar").left - caja("rechazar").right),
        foco: document.activeElement.id,
        cabe: document.documentElement.scrollHeight <= innerHeight,
      };
    });
    assert.deepEqual(r, {
      dialogo: ["dialog", "titulo"],
      alerta: ["alert", "assertive"],
      arrastre: [true, true],
      oculto: "true",
      animacion,
      izquierda: 16,
      derecha: 16,
      juntos: 8,
      foco: "contestar",
      cabe: true,
    });
  }
});

test("screenshot of the call page at the window's size", async () => {
  const s = await abrir({ llamada: ID, nombre: "Ana Lucía Pereira", idioma: "es" }, { opciones: { reducedMotion: "reduce" } });
  const png = await s.pagina.screenshot();
  fs.writeFileSync(path.join(a.capturas(), "llamada.png"), png);
  const imagen = a.leerPng(png);
  assert.deepEqual([imagen.ancho, imagen.alto], [VENTANA.width, VENTANA.height]);
  const { distintos, fraccionFondo } = a.noEnBlanco(imagen, "#16161d");
  assert.ok(distintos >= 4, `distintos ${distintos}`);
  assert.ok(fraccionFondo > 0.3 && fraccionFondo < 0.95, `fondo ${fraccionFondo}`);
  // The answer button is green, the decline button red.
  for (const [id, color] of [
    ["contestar", "#007952"],
    ["rechazar", "#cc1138"],
  ]) {
    const b = await s.pagina.locator("#" + id).boundingBox();
    assert.ok(a.cerca(imagen.pixel(Math.round(b.x + 3), Math.round(b.y + b.height / 2)).slice(0, 3), a.hex(color), 6), id);
  }
});

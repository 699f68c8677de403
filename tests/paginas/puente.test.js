// The page's bridge API as the web process extension builds it, with a recording sender in place
// of the native one.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const FUENTE = fs.readFileSync(
  path.join(__dirname, "../../plataforma/gtk/extension/pagina.js"), "utf8");
// Marks unlike the real ones: the script must take every mark from the native side.
const MARCAS = Object.freeze({cuerpo: "C", json: "J", bytes: "B", error: "E"});

// A fresh page each time: the script evaluated in a context of its own, as WebKit does per
// document, with the calls it sends recorded.
function pagina() {
  const enviados = [];
  const saludos = [];
  const respondedores = new Set();
  const contexto = vm.createContext({console, btoa, atob});
  const fabrica = vm.runInContext(FUENTE, contexto);
  const puente = fabrica((id, comando, argumentos, cabeceras, responder) => {
    enviados.push({id, comando, argumentos, cabeceras});
    respondedores.add(responder);
  }, (avisar) => saludos.push(avisar), MARCAS);
  return {puente, api: puente.api, enviados, saludos, respondedores, contexto};
}

// Values made in the page's context have its prototypes: compared by their JSON.
const plano = (v) => JSON.parse(JSON.stringify(v));

const pendiente = Symbol("pendiente");
async function estado(promesa) {
  return Promise.race([promesa.then((v) => ({v}), (e) => ({e})),
    new Promise((r) => setImmediate(() => r(pendiente)))]);
}

test("the API is frozen and only what the extension keeps stays out of the page's reach", () => {
  const {puente, api} = pagina();
  assert.deepEqual(Object.keys(puente), ["api", "responder", "avisar"]);
  assert.deepEqual(Object.keys(api), ["invoke", "listen"]);
  assert.ok(Object.isFrozen(api) && Object.isFrozen(puente));
  assert.throws(() => { "use strict"; api.invoke = () => 0; }, TypeError);
});

test("the document greets once, handing over where its events go, and each call its answerer", () => {
  const {puente, api, saludos, respondedores} = pagina();
  assert.deepEqual(saludos, [puente.avisar]);
  api.invoke("a");
  api.invoke("b");
  assert.deepEqual([...respondedores], [puente.responder]);
});

test("every call carries its command, its argument text and its headers", () => {
  const {api, enviados, contexto} = pagina();
  const casos = [
    {args: [ "tirk_vidrio", {activo: true, intensidad: 0.5}],
      esperado: {comando: "tirk_vidrio", argumentos: '{"activo":true,"intensidad":0.5}', cabeceras: "{}"}},
    {args: ["tirk_arrastre_bytes", {motivo: "x"}, {headers: {"x-tirk-clave": "k", n: 7}}],
      esperado: {comando: "tirk_arrastre_bytes", argumentos: '{"motivo":"x"}',
        cabeceras: '{"x-tirk-clave":"k","n":"7"}'}},
    {args: ["tirk_latido"], esperado: {comando: "tirk_latido", argumentos: "{}", cabeceras: "{}"}},
    {args: [42, [1, "dos"]], esperado: {comando: "42", argumentos: '[1,"dos"]', cabeceras: "{}"}},
    {args: ["x", () => 1], esperado: {comando: "x", argumentos: "undefined", cabeceras: "{}"}},
    {args: ["tirk_guardar_como", new Uint8Array([1, 2, 3, 250]), {headers: {"x-tirk-nombre": "a.txt"}}],
      esperado: {comando: "tirk_guardar_como",
        argumentos: 'C{"b":"AQID+g=="}',
        cabeceras: '{"x-tirk-nombre":"a.txt"}'}},
    {args: ["y", vm.runInContext("new Uint8Array([9, 1, 2, 3]).buffer.slice(1, 3)", contexto)],
      esperado: {comando: "y", argumentos: 'C{"b":"AQI="}', cabeceras: "{}"}},
  ];
  casos.forEach((c, i) => {
    api.invoke(...c.args);
    const {id, ...resto} = enviados[i];
    assert.equal(id, i + 1, JSON.stringify(c.args));
    assert.deepEqual(resto, c.esperado, String(c.args[0]));
  });
});

test("answers settle their own call, once, by kind", async () => {
  const {puente, api, enviados} = pagina();
  const a = api.invoke("a");
  const b = api.invoke("b");
  const c = api.invoke("c");
  const d = api.invoke("d");
  puente.responder(enviados[2].id, 'J{"x":[1]}');
  puente.responder(enviados[0].id, "Eno_es_el_panel");
  puente.responder(enviados[1].id, "BAQID+g==");
  puente.responder(enviados[1].id, "J1");  // a second answer is nobody's
  puente.responder(99, "J1");
  assert.deepEqual(plano(await estado(c)), {v: {x: [1]}});
  assert.deepEqual(await estado(a), {e: "no_es_el_panel"});
  const bytes = (await estado(b)).v;
  assert.deepEqual([...bytes], [1, 2, 3, 250]);
  assert.equal(await estado(d), pendiente);
  puente.responder(enviados[3].id, "J{");
  assert.ok((await estado(d)).e.startsWith("SyntaxError"));
});

test("a call that cannot be written or sent is refused and nothing stays pending", async () => {
  const circular = {};
  circular.yo = circular;
  const {api, enviados} = pagina();
  assert.ok((await estado(api.invoke("x", circular))).e.startsWith("TypeError"));
  assert.ok((await estado(api.invoke("x", {n: 1n}))).e.startsWith("TypeError"));
  assert.equal(enviados.length, 0);

  const contexto = vm.createContext({console, btoa, atob});
  const roto = vm.runInContext(FUENTE, contexto)(() => { throw new Error("sin vista"); },
    () => {}, MARCAS);
  assert.deepEqual(await estado(roto.api.invoke("x")), {e: "Error: sin vista"});
});

test("events reach the listeners named, of that event, and a throwing one stops no other", async () => {
  const {puente, api, enviados} = pagina();
  const oidos = [];
  const errores = [];
  const original = console.error;
  console.error = (e) => errores.push(String(e));
  try {
    const l1 = api.listen("tirk:vidrio", (e) => oidos.push(["1", e]));
    api.listen("tirk:vidrio", () => { throw new Error("mal"); });
    const l3 = api.listen("tirk:enfoque", (e) => oidos.push(["3", e]));
    assert.deepEqual(enviados.map((e) => [e.comando, JSON.parse(e.argumentos)]), [
      ["plugin:event|listen", {event: "tirk:vidrio", handler: 1}],
      ["plugin:event|listen", {event: "tirk:vidrio", handler: 2}],
      ["plugin:event|listen", {event: "tirk:enfoque", handler: 3}],
    ]);
    for (const e of enviados.slice()) puente.responder(e.id, "J1");
    const quitar = (await estado(l1)).v;
    await estado(l3);
    puente.avisar(JSON.stringify({event: "tirk:vidrio", ids: [2, 1, 3], payload: {activo: true}}));
    puente.avisar("no es JSON");
    puente.avisar("null");
    puente.avisar(JSON.stringify({event: "tirk:vidrio", ids: 7}));
    assert.deepEqual(plano(oidos), [["1", {event: "tirk:vidrio", payload: {activo: true}}]]);
    assert.deepEqual(errores, ["Error: mal"]);

    quitar();
    quitar();  // once only
    const bajas = enviados.filter((e) => e.comando === "plugin:event|unlisten");
    assert.deepEqual(bajas.map((e) => JSON.parse(e.argumentos)), [{event: "tirk:vidrio", eventId: 1}]);
    puente.avisar(JSON.stringify({event: "tirk:vidrio", ids: [1], payload: null}));
    assert.equal(oidos.length, 1);
  } finally {
    console.error = original;
  }
});

test("a refused listen leaves no listener behind", async () => {
  const {puente, api, enviados} = pagina();
  const oidos = [];
  const l = api.listen("tirk:ping", () => oidos.push(1));
  puente.responder(enviados[0].id, "Enot allowed");
  assert.deepEqual(await estado(l), {e: "not allowed"});
  puente.avisar(JSON.stringify({event: "tirk:ping", ids: [1], payload: {}}));
  assert.deepEqual(oidos, []);
});

test("a page that replaces globals after load does not change what the bridge sends", () => {
  const {api, enviados, contexto} = pagina();
  vm.runInContext("JSON.stringify = () => 'robado'; Map = null; String = () => 'x';", contexto);
  api.invoke("tirk_latido", {version: "1"});
  assert.equal(enviados[0].argumentos, '{"version":"1"}');
  assert.equal(enviados[0].comando, "tirk_latido");
});

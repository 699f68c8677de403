// The page's bridge API, window.__ARMAZON__, as the web process extension installs it in the top
// frame. The file is one function expression: the extension evaluates it before any script of
// the page has run, and calls it once per document with
//   enviar(id, comando, argumentos, cabeceras, responder): its native sender, which answers later
//     by calling `responder(id, texto)`;
//   saludar(avisar): tells the view that this document now speaks, and where its events go;
//     called once, at once (the program's windows keep no back-forward cache, so a document
//     never comes back to speak again);
//   marcas: the wire's marks, written once on the native side ({cuerpo, json, bytes, error}).
// It returns {api, responder, avisar}; the extension defines `api` on the window read-only, so
// the page never sees the native functions.
//
// What the page could change later (Map, JSON, Promise ...) is taken now, so that a page that
// replaces a global cannot reach what the bridge does with it.
(function (enviar, saludar, marcas) {
  'use strict';
  const Mapa = Map;
  const Promesa = Promise;
  const aJson = JSON.stringify;
  const deJson = JSON.parse;
  const Texto = String;
  const claves = Object.keys;
  const congelar = Object.freeze;
  const esVista = ArrayBuffer.isView;
  const Bytes = Uint8Array;
  const Buffer = ArrayBuffer;
  const aCaracteres = String.fromCharCode;
  const b64 = typeof btoa === 'function' ? btoa : null;
  const deB64 = typeof atob === 'function' ? atob : null;
  const consola = typeof console === 'object' && console ? console : null;
  const Elemento = typeof Element === 'function' ? Element : null;
  const { cuerpo: mCuerpo, json: mJson, bytes: mBytes } = marcas;

  const pendientes = new Mapa();
  const oyentes = new Mapa();
  let siguiente = 0;
  let siguienteOyente = 0;

  const aBase64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += aCaracteres.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return b64(s);
  };
  const deBase64 = (texto) => {
    const s = deB64(texto);
    const bytes = new Bytes(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  };

  // Headers go with every call, JSON arguments and byte bodies alike, beside the argument text;
  // each value as a text. Most calls have none, and skip building an object to say so.
  const sinCabeceras = '{}';
  const leerCabeceras = (opciones) => {
    const dadas = opciones && opciones.headers;
    if (!dadas) return sinCabeceras;
    const h = {};
    for (const k of claves(dadas)) h[k] = Texto(dadas[k]);
    return aJson(h);
  };

  const invoke = (comando, args, opciones) => new Promesa((resolver, rechazar) => {
    let argumentos;
    let cabeceras;
    try {
      cabeceras = leerCabeceras(opciones);
      if (args instanceof Buffer || esVista(args)) {
        const bytes = args instanceof Buffer ? new Bytes(args)
            : new Bytes(args.buffer, args.byteOffset, args.byteLength);
        argumentos = mCuerpo + aJson({b: aBase64(bytes)});
      } else {
        argumentos = aJson(args === undefined ? {} : args);
        // What JSON cannot write (a function, a symbol) the native reader refuses as it is.
        if (argumentos === undefined) argumentos = 'undefined';
      }
    } catch (err) {
      rechazar(Texto(err));
      return;
    }
    const id = ++siguiente;
    pendientes.set(id, {resolver, rechazar});
    try {
      enviar(id, Texto(comando), argumentos, cabeceras, responder);
    } catch (err) {
      pendientes.delete(id);
      rechazar(Texto(err));
    }
  });

  // An answer: its kind's mark, then the JSON text, the base64 bytes or the error text.
  const responder = (id, texto) => {
    const p = pendientes.get(id);
    if (!p) return;
    pendientes.delete(id);
    const tipo = texto.charAt(0);
    const resto = texto.slice(1);
    try {
      if (tipo === mJson) p.resolver(deJson(resto));
      else if (tipo === mBytes) p.resolver(deBase64(resto));
      else p.rechazar(resto);
    } catch (err) {
      p.rechazar(Texto(err));
    }
  };

  // An event: {"event", "ids", "payload"} as JSON text, for the listeners with those ids.
  const avisar = (texto) => {
    let m;
    try { m = deJson(texto); } catch (err) { return; }
    if (!m || !Array.isArray(m.ids)) return;
    for (const id of m.ids) {
      const o = oyentes.get(id);
      if (!o || o.evento !== m.event) continue;
      try {
        o.manejador({event: m.event, payload: m.payload});
      } catch (err) {
        if (consola) consola.error(err);
      }
    }
  };

  const listen = (evento, manejador) => {
    const id = ++siguienteOyente;
    oyentes.set(id, {evento, manejador});
    return invoke('plugin:event|listen', {event: evento, handler: id}).then(() => () => {
      if (!oyentes.delete(id)) return;
      invoke('plugin:event|unlisten', {event: evento, eventId: id}).catch(() => {});
    }, (err) => {
      oyentes.delete(id);
      throw err;
    });
  };

  // The window drag: a press on a drag region, then a move with the button held, asks the shell
  // to move the window; the drag starts on the move, so that a double click still reaches the
  // page (and maximizes).
  const doc = typeof document === 'object' ? document : null;
  if (doc) {
    const llamar = (nombre) => { invoke(nombre).catch(() => {}); };
    const region = (objetivo) => {
      const el = Elemento && objetivo instanceof Elemento ? objetivo.closest('[data-armazon-arrastre]') : null;
      return el && el.getAttribute('data-armazon-arrastre') !== 'false' ? el : null;
    };
    let pulsada = false;
    doc.addEventListener('mousedown', (e) => {
      pulsada = false;
      if (e.button !== 0 || !region(e.target)) return;
      if (e.detail === 2) {
        llamar('plugin:window|internal_toggle_maximize');
        return;
      }
      pulsada = true;
    }, true);
    doc.addEventListener('mousemove', (e) => {
      if (!pulsada) return;
      pulsada = false;
      if ((e.buttons & 1) === 0) return;
      e.preventDefault();
      llamar('plugin:window|start_dragging');
    }, true);
    doc.addEventListener('mouseup', () => { pulsada = false; }, true);
  }
  saludar(avisar);

  return congelar({api: congelar({invoke, listen}), responder, avisar});
})

#include "plataforma/gtk/puente.hpp"

#include <glib.h>

#include <map>
#include <memory>

#include "comun/esquema.hpp"
#include "comun/json.hpp"
#include "plataforma/gtk/glib.hpp"

namespace tirk::gtk::puente {

namespace {

// The page's world. invoke() sends "id \n command \n arguments" to our world and waits for
// "id \n answer". The arguments are their JSON text, or for a raw body "b" and a JSON object with
// the body in base64 and the headers: WebKit hands a typed array to the native side as an object
// with one key per byte, which is far slower than one string.
constexpr const char* kScriptPagina = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__ARMAZON__')) return;
  const doc = document;
  const pendientes = new Map();
  const oyentes = new Map();
  let siguiente = 0;
  let siguienteOyente = 0;

  const aBase64 = (bytes) => {
    if (typeof bytes.toBase64 === 'function') return bytes.toBase64();
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(s);
  };
  const deBase64 = (texto) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(texto);
    const s = atob(texto);
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
    return bytes;
  };

  doc.addEventListener('armazon:respuesta', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    const corte = d.indexOf('\n');
    const id = Number(d.slice(0, corte));
    const p = pendientes.get(id);
    if (!p) return;
    pendientes.delete(id);
    const tipo = d.charAt(corte + 1);
    const texto = d.slice(corte + 2);
    try {
      if (tipo === 'j') p.resolver(JSON.parse(texto));
      else if (tipo === 'b') p.resolver(deBase64(texto));
      else p.rechazar(texto);
    } catch (err) {
      p.rechazar(String(err));
    }
  });

  doc.addEventListener('armazon:evento', (e) => {
    const d = e.detail;
    if (typeof d !== 'string') return;
    let m;
    try { m = JSON.parse(d); } catch (err) { return; }
    for (const id of m.ids) {
      const o = oyentes.get(id);
      if (!o || o.evento !== m.event) continue;
      try { o.manejador({event: m.event, payload: m.payload}); } catch (err) { console.error(err); }
    }
  });

  // One event object serves every call: a call allocates less, and so collects less. A call
  // made while it is being dispatched (from a listener of the page's own) gets a fresh one.
  const pedido = new CustomEvent('armazon:pedido');
  let despachando = false;
  const despachar = (detalle) => {
    if (despachando) {
      doc.dispatchEvent(new CustomEvent('armazon:pedido', {detail: detalle}));
      return;
    }
    despachando = true;
    try {
      pedido.initCustomEvent('armazon:pedido', false, false, detalle);
      doc.dispatchEvent(pedido);
    } finally {
      despachando = false;
    }
  };

  const invoke = (comando, args, opciones) => new Promise((resolver, rechazar) => {
    let cuerpo;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        const h = {};
        const dadas = (opciones && opciones.headers) || {};
        for (const k of Object.keys(dadas)) h[k] = String(dadas[k]);
        cuerpo = 'b' + JSON.stringify({b: aBase64(bytes), h});
      } else {
        cuerpo = JSON.stringify(args === undefined ? {} : args);
      }
      cuerpo = String(comando) + '\n' + cuerpo;
    } catch (err) {
      rechazar(String(err));
      return;
    }
    const id = ++siguiente;
    pendientes.set(id, {resolver, rechazar});
    despachar(id + '\n' + cuerpo);
  });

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

  Object.defineProperty(window, '__ARMAZON__', {
    value: Object.freeze({invoke, listen}),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

// Our world. It alone sees the handler, reads the top document's address itself, puts what
// the native side sends back in the order it was sent (see the header), and turns a press on a
// drag region into the shell's drag commands.
constexpr const char* kScriptMundo = R"JS((() => {
  'use strict';
  const manejador = window.webkit.messageHandlers.armazon;
  const doc = document;
  const perdida = (err) => console.warn('[armazon] ' + String((err && err.message) || err));
  const nombre = new Uint32Array(2);
  crypto.getRandomValues(nombre);
  const pagina = nombre[0].toString(36) + '.' + nombre[1].toString(36);

  // Our answer already starts with the call's id: it goes to the page as it is. One event
  // object serves every answer, as on the page's side.
  const respuesta = new CustomEvent('armazon:respuesta');
  let respondiendo = false;
  const responder = (texto) => {
    if (texto.charCodeAt(0) === 48 && texto.charCodeAt(1) === 10) {  // "0\n": one of ours
      if (texto.charAt(2) === 'e') console.warn('[armazon] ' + texto.slice(3));
      return;
    }
    if (respondiendo) {
      doc.dispatchEvent(new CustomEvent('armazon:respuesta', {detail: texto}));
      return;
    }
    respondiendo = true;
    try {
      respuesta.initCustomEvent('armazon:respuesta', false, false, texto);
      doc.dispatchEvent(respuesta);
    } finally {
      respondiendo = false;
    }
  };
  const avisar = (texto) => {
    doc.dispatchEvent(new CustomEvent('armazon:evento', {detail: texto}));
  };
  const entregar = (evento, texto) => {
    if (evento) avisar(texto); else responder(texto);
  };

  // The window's series: `base` is where it stood when this document greeted (-1 until the
  // greeting is answered), `siguiente` the number this document hands on next. Whatever comes
  // early waits for its turn; should something never come, the wait ends after a while rather
  // than hold every later answer for good.
  let base = -1;
  let siguiente = 0;
  const retenidos = new Map();
  let espera = 0;
  // An answer settles a promise of the page, whose code runs only after this task: what came
  // after the answer is handed on in a task of its own, behind that code.
  let cedido = false;
  const soltar = () => {
    if (cedido) return;
    for (let r = retenidos.get(siguiente); r; r = retenidos.get(siguiente)) {
      retenidos.delete(siguiente++);
      entregar(r[0], r[1]);
      if (!r[0] && retenidos.has(siguiente)) {
        cedido = true;
        setTimeout(() => {
          cedido = false;
          soltar();
        }, 0);
        return;
      }
    }
    if (espera && retenidos.size === 0) {
      clearTimeout(espera);
      espera = 0;
    }
  };
  const rendirse = () => {
    espera = 0;
    if (retenidos.size === 0) return;
    console.warn('[armazon] sin esperar más lo que falta antes de ' + siguiente);
    if (base < 0) base = 0;
    for (const n of [...retenidos.keys()].sort((x, y) => x - y)) {
      const r = retenidos.get(n);
      retenidos.delete(n);
      if (n >= siguiente) siguiente = n + 1;
      entregar(r[0], r[1]);
    }
  };
  const recibir = (n, evento, texto) => {
    if (n === siguiente && base >= 0 && retenidos.size === 0) {
      siguiente++;
      entregar(evento, texto);
    } else if (n === 0) {
      entregar(evento, texto);
    } else if (base >= 0 && n < siguiente) {
      // Numbered before this document greeted: an event meant for the page before it.
      if (!evento) entregar(evento, texto);
    } else {
      retenidos.set(n, [evento, texto]);
      if (base >= 0) soltar();
      if (retenidos.size !== 0 && !espera) espera = setTimeout(rendirse, 2000);
    }
  };
  const saludar = () => {
    base = -1;
    manejador.postMessage('!' + pagina).then((r) => {
      base = Number(r) >= 0 ? Number(r) : 0;
      if (siguiente <= base) siguiente = base + 1;
      for (const [n, item] of retenidos) {
        if (n <= base) {
          retenidos.delete(n);
          if (!item[0]) entregar(item[0], item[1]);
        }
      }
      soltar();
    }, perdida);
  };
  saludar();
  // A page back from the back-forward cache is this document again, but the greeted one is
  // another by now.
  window.addEventListener('pageshow', (e) => { if (e.persisted) saludar(); });

  Object.defineProperty(window, '__armazonEvento', {
    value: (n, texto) => recibir(n, true, texto),
  });
  const respondida = (r) => {
    if (typeof r !== 'string') return;  // no answer: the page's promise stays pending
    const corte = r.indexOf('\n');
    recibir(Number(r.slice(0, corte)), false, r.slice(corte + 1));
  };
  const enviar = (detalle) => manejador.postMessage(pagina + '\n' + location.href + '\n' + detalle);

  doc.addEventListener('armazon:pedido', (e) => {
    const d = e.detail;
    if (typeof d === 'string') enviar(d).then(respondida, perdida);
  });

  const comando = (nombre) => {
    enviar('0\n' + nombre + '\n{}').then(respondida, perdida);
  };
  const region = (objetivo) => {
    const el = objetivo instanceof Element ? objetivo.closest('[data-armazon-arrastre]') : null;
    return el && el.getAttribute('data-armazon-arrastre') !== 'false' ? el : null;
  };
  // The drag starts on the first move with the button held, not on the press, so that the
  // second press of a double click still reaches the page.
  let pulsada = false;
  doc.addEventListener('mousedown', (e) => {
    pulsada = false;
    if (e.button !== 0 || !region(e.target)) return;
    if (e.detail === 2) {
      comando('plugin:window|internal_toggle_maximize');
      return;
    }
    pulsada = true;
  }, true);
  doc.addEventListener('mousemove', (e) => {
    if (!pulsada) return;
    pulsada = false;
    if ((e.buttons & 1) === 0) return;
    e.preventDefault();
    comando('plugin:window|start_dragging');
  }, true);
  doc.addEventListener('mouseup', () => { pulsada = false; }, true);
})();
)JS";

// A raw body: {"b": base64, "h": {name: value}}.
struct CuerpoLeido {
    std::string b;
    std::map<std::string, std::string> h;
};

const json::Registro<CuerpoLeido> kCuerpo{
    "CuerpoLeido",
    {{"b", &CuerpoLeido::b}, {"h", &CuerpoLeido::h, json::Presencia::opcional}},
    {.arreglo = json::Arreglo::se_rechaza}};

armazon::Res<armazon::Carga> leer_cuerpo(std::string_view texto) {
    auto m = kCuerpo.leer_texto(texto);
    if (!m) return std::unexpected(std::string("invalid IPC message"));
    armazon::CuerpoCrudo cuerpo;
    const std::string& base64 = m->b;
    if (!base64.empty()) {
        gsize largo = 0;
        const PropioG<guchar> bytes(g_base64_decode(base64.c_str(), &largo));
        cuerpo.bytes.assign(bytes.get(), bytes.get() + largo);
    }
    for (const auto& [nombre, v] : m->h) {
        cuerpo.cabeceras.poner(nombre, std::vector<std::uint8_t>(v.begin(), v.end()));
    }
    return armazon::Carga(std::move(cuerpo));
}

}  // namespace

const std::string& script_pagina() {
    static const std::string s = kScriptPagina;
    return s;
}

const std::string& script_mundo() {
    static const std::string s = kScriptMundo;
    return s;
}

std::optional<std::string_view> saludo(std::string_view texto) {
    if (texto.size() < 2 || texto.front() != '!' || texto.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    return texto.substr(1);
}

armazon::Res<Mensaje> leer_mensaje(std::string_view texto) {
    // page \n address \n id \n command \n arguments
    std::size_t cortes[4];
    std::size_t desde = 0;
    for (auto& corte : cortes) {
        corte = texto.find('\n', desde);
        if (corte == std::string_view::npos) {
            return std::unexpected(std::string("invalid IPC message"));
        }
        desde = corte + 1;
    }
    if (cortes[0] == 0) return std::unexpected(std::string("invalid IPC message"));
    const std::string_view argumentos = texto.substr(desde);
    armazon::Carga carga;
    if (argumentos.starts_with('b')) {
        auto cuerpo = leer_cuerpo(argumentos.substr(1));
        if (!cuerpo) return std::unexpected(cuerpo.error());
        carga = std::move(*cuerpo);
    } else {
        auto valor = json::leer(argumentos);
        if (!valor) return std::unexpected(std::string("invalid IPC message"));
        carga = std::move(*valor);
    }
    auto parte = [&](std::size_t i) {
        const std::size_t inicio = i == 0 ? 0 : cortes[i - 1] + 1;
        return std::string(texto.substr(inicio, cortes[i] - inicio));
    };
    return Mensaje{parte(0), parte(1), parte(2), parte(3), std::move(carga)};
}

std::string_view id_del_mensaje(std::string_view texto) {
    const auto a = texto.find('\n');
    const auto b = a == std::string_view::npos ? a : texto.find('\n', a + 1);
    const auto c = b == std::string_view::npos ? b : texto.find('\n', b + 1);
    if (c == std::string_view::npos) return {};
    return texto.substr(b + 1, c - b - 1);
}

std::string codificar_respuesta(const armazon::Respuesta& respuesta) {
    if (const auto* valor = std::get_if<armazon::Json>(&respuesta)) {
        return "j" + json::escribir(*valor);
    }
    if (const auto* ordenado = std::get_if<armazon::JsonOrdenado>(&respuesta)) {
        return "j" + json::escribir(*ordenado);
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&respuesta)) {
        const CadenaG b64(g_base64_encode(bytes->data(), bytes->size()));
        return std::string("b") + b64.get();
    }
    return "e" + std::get<armazon::ErrorRespuesta>(respuesta).texto;
}

std::string respuesta_numerada(std::uint64_t numero, std::string_view id,
                               std::string_view respuesta) {
    std::string r = std::to_string(numero);
    r.reserve(r.size() + id.size() + respuesta.size() + 2);
    r.append(1, '\n').append(id).append(1, '\n').append(respuesta);
    return r;
}

std::string script_evento(std::uint64_t numero, std::string_view nombre, const armazon::Json& carga,
                          const std::vector<std::uint32_t>& oyentes) {
    return script_evento_ordenado(numero, nombre, armazon::JsonOrdenado(carga), oyentes);
}

std::string script_evento_ordenado(std::uint64_t numero, std::string_view nombre,
                                   const armazon::JsonOrdenado& carga,
                                   const std::vector<std::uint32_t>& oyentes) {
    const armazon::JsonOrdenado detalle = {
        {"event", std::string(nombre)}, {"ids", oyentes}, {"payload", carga}};
    // The detail is a string on purpose (see the header); written as a JSON string it is also a
    // valid script literal.
    return "__armazonEvento(" + std::to_string(numero) + "," +
           json::escribir(json::Valor(json::escribir(detalle))) + ");";
}

}  // namespace tirk::gtk::puente

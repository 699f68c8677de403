#include "plataforma/gtk/puente.hpp"

#include <glib.h>

#include <memory>

#include "comun/json.hpp"

namespace tirk::gtk::puente {

namespace {

// The page's world. invoke() sends "id \n JSON" to our world and waits for "id \n answer".
// Raw bodies travel as base64: WebKit hands a typed array to the native side as an object with
// one key per byte, which is far slower than one string.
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
        cuerpo = JSON.stringify({c: String(comando), b: aBase64(bytes), h});
      } else {
        cuerpo = JSON.stringify({c: String(comando), a: args === undefined ? {} : args});
      }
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

// Our world. It alone sees the handler, reads the top document's address itself, and turns a
// press on a drag region into the shell's drag commands.
constexpr const char* kScriptMundo = R"JS((() => {
  'use strict';
  const manejador = window.webkit.messageHandlers.armazon;
  const doc = document;
  // Our answer already starts with the call's id: it goes to the page as it is.
  const respuesta = new CustomEvent('armazon:respuesta');
  let respondiendo = false;
  const responder = (texto) => {
    if (typeof texto !== 'string') return;  // no answer: the page's promise stays pending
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
  const perdida = (err) => console.warn('[armazon] ' + String((err && err.message) || err));
  const enviar = (detalle) => manejador.postMessage(location.href + '\n' + detalle);

  doc.addEventListener('armazon:pedido', (e) => {
    const d = e.detail;
    if (typeof d === 'string') enviar(d).then(responder, perdida);
  });

  const comando = (nombre) => {
    enviar('0\n' + JSON.stringify({c: nombre, a: {}})).then((r) => {
      if (typeof r === 'string' && r.startsWith('0\ne')) console.warn('[armazon] ' + r.slice(3));
    }, perdida);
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

armazon::Res<armazon::Carga> leer_carga(const json::Valor& m) {
    if (auto a = m.find("a"); a != m.end()) {
        if (m.contains("b")) return std::unexpected(std::string("invalid IPC message"));
        return armazon::Carga(*a);
    }
    auto b = m.find("b");
    if (b == m.end() || !b->is_string()) {
        return std::unexpected(std::string("invalid IPC message"));
    }
    armazon::CuerpoCrudo cuerpo;
    const auto& texto = b->get_ref<const std::string&>();
    if (!texto.empty()) {
        gsize largo = 0;
        std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(texto.c_str(), &largo),
                                                         &g_free);
        cuerpo.bytes.assign(bytes.get(), bytes.get() + largo);
    }
    if (auto h = m.find("h"); h != m.end()) {
        if (!h->is_object()) return std::unexpected(std::string("invalid IPC message"));
        for (const auto& [nombre, valor] : h->items()) {
            if (!valor.is_string()) return std::unexpected(std::string("invalid IPC message"));
            const auto& v = valor.get_ref<const std::string&>();
            cuerpo.cabeceras.poner(nombre, std::vector<std::uint8_t>(v.begin(), v.end()));
        }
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

armazon::Res<Mensaje> leer_mensaje(std::string_view texto) {
    const auto corte = texto.find('\n');
    const auto corte_id =
        corte == std::string_view::npos ? std::string_view::npos : texto.find('\n', corte + 1);
    if (corte_id == std::string_view::npos) {
        return std::unexpected(std::string("invalid IPC message"));
    }
    auto m = json::leer(texto.substr(corte_id + 1));
    if (!m || !m->is_object()) return std::unexpected(std::string("invalid IPC message"));
    auto c = m->find("c");
    if (c == m->end() || !c->is_string()) {
        return std::unexpected(std::string("invalid IPC message"));
    }
    auto carga = leer_carga(*m);
    if (!carga) return std::unexpected(carga.error());
    return Mensaje{std::string(texto.substr(0, corte)),
                   std::string(texto.substr(corte + 1, corte_id - corte - 1)),
                   c->get<std::string>(), std::move(*carga)};
}

std::string_view id_del_mensaje(std::string_view texto) {
    const auto corte = texto.find('\n');
    if (corte == std::string_view::npos) return {};
    const auto corte_id = texto.find('\n', corte + 1);
    if (corte_id == std::string_view::npos) return {};
    return texto.substr(corte + 1, corte_id - corte - 1);
}

std::string codificar_respuesta(const armazon::Respuesta& respuesta) {
    if (const auto* valor = std::get_if<armazon::Json>(&respuesta)) {
        return "j" + json::escribir(*valor);
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&respuesta)) {
        std::unique_ptr<gchar, decltype(&g_free)> b64(g_base64_encode(bytes->data(), bytes->size()),
                                                      &g_free);
        return std::string("b") + b64.get();
    }
    return "e" + std::get<armazon::ErrorRespuesta>(respuesta).texto;
}

std::string script_evento(std::string_view nombre, const armazon::Json& carga,
                          const std::vector<std::uint32_t>& oyentes) {
    json::Valor detalle = {{"event", std::string(nombre)}, {"ids", oyentes}, {"payload", carga}};
    // The detail is a string on purpose (see the header); written as a JSON string it is also a
    // valid script literal.
    return "document.dispatchEvent(new CustomEvent('armazon:evento', {detail: " +
           json::escribir(json::Valor(json::escribir(detalle))) + "}));";
}

}  // namespace tirk::gtk::puente

// The loading screen's decisions: what is seen at a given time, how the finale runs,
// which clip, background and texts to use, and the elapsed time handed from the start
// page to the web app in the address's fragment. Pure: no document, no clock; times
// are milliseconds counted from the moment the loading layer first appeared.
(function (raiz, fabrica) {
  "use strict";
  var estado = fabrica();
  if (typeof module === "object" && module && typeof module.exports === "object") {
    module.exports = estado;
  } else {
    raiz.TirkCargaEstado = estado;
  }
})(typeof globalThis !== "undefined" ? globalThis : this, function () {
  "use strict";

  var T = Object.freeze({
    UMBRAL_MS: 400,
    CONECTANDO_MS: 3000,
    FUNDIDO_DIRECTO_MS: 150,
    FINAL_TOPE_MS: 300,
    LLEGAR_TOPE_MS: 150,
    FUNDIDO_FINAL_MS: 150,
    REDUCIDO_FUNDIDO_MS: 200,
    RESPALDO_CARGA_MS: 1500,
    TECHO_WEB_MS: 8000,
  });

  // Must agree with carga/giro.json.
  var CLIP = Object.freeze({
    duracion_s: 7.333,
    bucle_desde_s: 0,
    contacto_s: 4.875,
    final_s: 5.292,
  });

  var FONDOS = Object.freeze({ prod: "#0B3D24", dev: "#123A6B" });

  var VIDEOS_OPACOS = Object.freeze({ prod: "giro-prod.mp4", dev: "giro-dev.mp4" });

  var TEXTOS = Object.freeze({
    es: Object.freeze({
      nombre: "Cargando {marca}",
      conectando: "Conectando…",
      sin: "Sin conexión con {marca}",
      reintentar: "Reintentar",
    }),
    en: Object.freeze({
      nombre: "Loading {marca}",
      conectando: "Connecting…",
      sin: "Can't reach {marca}",
      reintentar: "Retry",
    }),
    pt: Object.freeze({
      nombre: "Carregando o {marca}",
      conectando: "Conectando…",
      sin: "Sem conexão com o {marca}",
      reintentar: "Tentar novamente",
    }),
    fr: Object.freeze({
      nombre: "Chargement de {marca}",
      conectando: "Connexion…",
      sin: "Impossible de joindre {marca}",
      reintentar: "Réessayer",
    }),
    de: Object.freeze({
      nombre: "{marca} wird geladen",
      conectando: "Verbindung wird hergestellt…",
      sin: "Keine Verbindung zu {marca}",
      reintentar: "Erneut versuchen",
    }),
  });

  var MARCA_HASH = "tirk-carga=";
  var MARCA_MAXIMA_MS = 600000;

  function numero(valor, nombre) {
    if (typeof valor !== "number" || !isFinite(valor)) {
      throw new TypeError("carga: " + nombre + " no es un número");
    }
    return valor;
  }

  function ahoraDe(e) {
    return Math.max(0, numero(e ? e.ahora : undefined, "ahora"));
  }

  function fondo(variante) {
    return variante === "dev" ? FONDOS.dev : FONDOS.prod;
  }

  function vista(e) {
    var t = ahoraDe(e);
    var reducido = !!e.reducido;
    if (e.fallo) {
      return {
        fase: "fallo",
        imagen: t < T.UMBRAL_MS ? "primero" : "final",
        conectando: false,
        reintentar: true,
        anunciar: true,
      };
    }
    if (t < T.UMBRAL_MS) {
      return { fase: "quieta", imagen: "primero", conectando: false, reintentar: false, anunciar: false };
    }
    var conectando = t >= T.CONECTANDO_MS;
    return {
      fase: conectando ? "conectando" : "animando",
      imagen: reducido ? "final" : "clip",
      conectando: conectando,
      reintentar: false,
      anunciar: true,
    };
  }

  function plan(modo, llegarMs, ritmo, fundidoFinalMs) {
    var fundidoMs = T.FINAL_TOPE_MS - T.FUNDIDO_FINAL_MS;
    if (modo === "directo") fundidoMs = T.FUNDIDO_DIRECTO_MS;
    return {
      modo: modo,
      llegarMs: llegarMs,
      ritmo: ritmo,
      fundidoFinalMs: fundidoFinalMs,
      fundidoMs: fundidoMs,
      totalMs: llegarMs + fundidoFinalMs + fundidoMs,
    };
  }

  function planFinal(e) {
    var t = ahoraDe(e);
    var clip = e.clip || CLIP;
    if (t < T.UMBRAL_MS || e.destino) return plan("directo", 0, 1, 0);
    // Under reduced motion the final still is already on screen: only the fade-out.
    if (e.reducido) return plan("fundir", 0, 1, 0);
    var pos = e.posClip;
    if (typeof pos !== "number" || !isFinite(pos)) return plan("directo", 0, 1, 0);
    if (pos >= clip.contacto_s && pos <= clip.final_s) {
      var restante = (clip.final_s - pos) * 1000;
      var tope = T.LLEGAR_TOPE_MS;
      return plan("llegar", Math.min(restante, tope), restante > tope ? restante / tope : 1, 0);
    }
    // Past the final instant too: fade to the still rather than wait for another loop.
    return plan("fundir", 0, 1, T.FUNDIDO_FINAL_MS);
  }

  function formato(ua) {
    var s = typeof ua === "string" ? ua : "";
    if (s.indexOf("Windows") >= 0 || s.indexOf("Edg/") >= 0 || s.indexOf("Chrome/") >= 0) return "webm";
    if (s.indexOf("Macintosh") >= 0 || s.indexOf("Mac OS X") >= 0) return "mp4";
    return "webm";
  }

  function video(e) {
    var d = e || {};
    // Forced colours paint the system's background, which no opaque clip could match.
    if (d.reducido || d.forzados) return null;
    if (formato(d.ua) === "mp4") return d.variante === "dev" ? VIDEOS_OPACOS.dev : VIDEOS_OPACOS.prod;
    return "giro.webm";
  }

  // The stack is first frame, clip, final still from bottom to top; the upper pictures
  // have transparent areas, so whatever another one fully covers is hidden.
  function capas(e) {
    var d = e || {};
    var hayClip = !!d.hayClip;
    var final = d.imagen === "final" || d.fase === "fallo" || (d.imagen === "clip" && !hayClip);
    var clip = hayClip && d.imagen === "clip" && !final && !!d.clipListo;
    return { clip: clip, final: final, tapaPrimero: final || clip, tapaClip: final };
  }

  function textos(idioma, marca) {
    var clave = typeof idioma === "string" && idioma ? idioma.slice(0, 2).toLowerCase() : "es";
    if (!Object.prototype.hasOwnProperty.call(TEXTOS, clave)) clave = "es";
    var nombre = typeof marca === "string" && /\S/.test(marca) ? marca : "Tirk";
    var base = TEXTOS[clave];
    // A function as the replacement keeps "$&" and the like in the name literal.
    function poner(plantilla) {
      return plantilla.replace("{marca}", function () {
        return nombre;
      });
    }
    return {
      idioma: clave,
      nombre: poner(base.nombre),
      conectando: poner(base.conectando),
      sin: poner(base.sin),
      reintentar: poner(base.reintentar),
    };
  }

  var PATRON_HASH = /^#tirk-carga=([0-9]{1,6})(&d)?$/;

  function leerHash(hash) {
    var m = PATRON_HASH.exec(typeof hash === "string" ? hash : "");
    if (!m) return null;
    var ms = parseInt(m[1], 10);
    if (ms >= MARCA_MAXIMA_MS) return null;
    return { ms: ms, destino: m[2] === "&d" };
  }

  function conHash(destino, ms, conDestino) {
    var n = Math.max(0, Math.round(numero(ms, "ms")));
    var base = destino == null ? "" : String(destino);
    var corte = base.indexOf("#");
    if (corte >= 0) base = base.slice(0, corte);
    return base + "#" + MARCA_HASH + String(n) + (conDestino ? "&d" : "");
  }

  return Object.freeze({
    T: T,
    CLIP: CLIP,
    FONDOS: FONDOS,
    fondo: fondo,
    vista: vista,
    planFinal: planFinal,
    formato: formato,
    VIDEOS_OPACOS: VIDEOS_OPACOS,
    video: video,
    capas: capas,
    textos: textos,
    TEXTOS: TEXTOS,
    leerHash: leerHash,
    conHash: conHash,
    MARCA_HASH: MARCA_HASH,
  });
});

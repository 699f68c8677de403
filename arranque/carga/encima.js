// Runs at the start of every top-level document of the main window, after the loading
// logic and the layer. When the start page has just handed over to the web app (the
// marker in the fragment), the layer goes on over the web app, inside a closed shadow
// root, until the app says its first screen is ready or a timer gives up waiting.
(function (ventana) {
  "use strict";
  var E = ventana.TirkCargaEstado;
  var Capa = ventana.TirkCarga;
  var fuentes = ventana.__TIRK_CARGA_FUENTES__;
  var doc = ventana.document;
  if (!E || !Capa || !fuentes || !doc) return;
  try {
    if (ventana.top !== ventana) return;
  } catch (e) {
    return;
  }

  var origen;
  try {
    origen = new URL(String(ventana.__TIRK_ORIGEN_WEB__)).origin;
  } catch (e) {
    return;
  }
  if (!origen || origen === "null" || ventana.location.origin !== origen) return;

  var marca = E.leerHash(ventana.location.hash);
  if (!marca) return;

  // The web app never sees the marker; its history state stays as it is.
  try {
    ventana.history.replaceState(
      ventana.history.state,
      "",
      ventana.location.pathname + ventana.location.search
    );
  } catch (e) {
    // The address keeps its fragment; the layer does not depend on it.
  }

  var capa = null;
  var anfitrion = null;
  var soportada = false;
  var temporizador = null;
  var terminada = false;
  var pendiente = null;

  function puente() {
    var p = ventana.__ARMAZON__;
    return p && typeof p.invoke === "function" ? p : null;
  }

  function invocar(comando, args, aviso) {
    var p = puente();
    if (!p) return;
    Promise.resolve()
      .then(function () {
        return p.invoke(comando, args);
      })
      .then(null, function (error) {
        console.warn(aviso, error);
      });
  }

  function aBlob(direccion) {
    var texto = String(direccion);
    if (texto.slice(0, 5) !== "data:") throw new TypeError("no es una dirección data:");
    var coma = texto.indexOf(",");
    var puntoComa = texto.indexOf(";");
    if (coma < 0 || puntoComa < 0 || puntoComa > coma) throw new TypeError("dirección data: mal formada");
    var tipo = texto.slice(5, puntoComa);
    var binario = ventana.atob(texto.slice(coma + 1));
    var bytes = new Uint8Array(binario.length);
    for (var i = 0; i < binario.length; i++) bytes[i] = binario.charCodeAt(i);
    return URL.createObjectURL(new Blob([bytes], { type: tipo }));
  }

  function dosCuadros(f) {
    ventana.requestAnimationFrame(function () {
      ventana.requestAnimationFrame(f);
    });
  }

  function avisarPintado() {
    dosCuadros(function () {
      invocar("tirk_carga_pintada", {}, "[tirk] carga: la cubierta sigue:");
    });
  }

  function montar() {
    if (capa || !doc.documentElement) return;
    anfitrion = doc.createElement("tirk-carga");
    anfitrion.setAttribute("data-armazon-arrastre", "");
    anfitrion.setAttribute("style", "all:initial;position:fixed;inset:0;z-index:2147483647;display:block");
    var sombra = anfitrion.attachShadow({ mode: "closed" });
    doc.documentElement.appendChild(anfitrion);

    var blob = null;
    if (fuentes.video) {
      try {
        blob = aBlob(fuentes.video);
      } catch (error) {
        console.warn("[tirk] carga: vídeo ilegible, imagen fija:", error);
      }
    }
    capa = Capa.montar({
      anfitrion: sombra,
      marca: ventana.__TIRK_MARCA__,
      variante: ventana.__TIRK_VARIANTE__,
      idioma: ventana.navigator && ventana.navigator.language,
      transcurridoInicial: marca.ms,
      fuentes: { video: blob, primero: fuentes.primero, final: fuentes.final },
      alFallarVideo: function (razon) {
        console.warn("[tirk] carga: " + razon);
      },
      alRetirada: function () {
        if (anfitrion && anfitrion.parentNode) anfitrion.parentNode.removeChild(anfitrion);
        if (blob) URL.revokeObjectURL(blob);
        blob = null;
      },
    });

    if (doc.readyState === "loading") {
      doc.addEventListener("DOMContentLoaded", avisarPintado, { once: true });
    } else {
      avisarPintado();
    }
    if (pendiente !== null) {
      var motivo = pendiente;
      pendiente = null;
      aplicar(motivo);
    }
  }

  function aplicar(motivo) {
    capa.lista(marca.destino);
    invocar("tirk_web_lista", { motivo: motivo }, "[tirk] carga: la app no recibió «lista»:");
  }

  function terminar(motivo) {
    if (terminada) return;
    terminada = true;
    cancelar();
    if (!capa) {
      pendiente = motivo;
      return;
    }
    aplicar(motivo);
  }

  function cancelar() {
    if (temporizador !== null) {
      ventana.clearTimeout(temporizador);
      temporizador = null;
    }
  }

  function armar(ms, motivo) {
    cancelar();
    temporizador = ventana.setTimeout(function () {
      temporizador = null;
      terminar(motivo);
    }, ms);
  }

  if (doc.documentElement) {
    montar();
  } else {
    var vigia = new MutationObserver(function () {
      if (doc.documentElement) {
        vigia.disconnect();
        montar();
      }
    });
    vigia.observe(doc, { childList: true });
  }

  ventana.addEventListener("load", function () {
    if (terminada) return;
    if (soportada) armar(E.T.TECHO_WEB_MS, "techo");
    else armar(E.T.RESPALDO_CARGA_MS, "respaldo");
  });

  Object.defineProperty(ventana, "__TIRK_CARGA__", {
    value: Object.freeze({
      version: 1,
      soporta: function () {
        if (soportada) return;
        soportada = true;
        if (temporizador !== null && !terminada) armar(E.T.TECHO_WEB_MS, "techo");
      },
      lista: function () {
        terminar("web");
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})(window);

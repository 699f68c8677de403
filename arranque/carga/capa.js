// The loading layer: a full-window overlay with the spinning mascot, a status line, a
// Retry button and a hidden announcement. The start page lays it over its body; the
// main window's loading script lays it, inside a closed shadow root, over the web app.
// Every decision about what shows comes from TirkCargaEstado.
(function (raiz) {
  "use strict";
  var E = raiz.TirkCargaEstado;
  var T = E.T;
  var ARRASTRE = "data-armazon-arrastre";
  var MAXIMO_Z = "2147483647";

  var ESTILO = [
    ":host{all:initial}",
    ".tirk-capa{all:initial;position:fixed;top:0;right:0;bottom:0;left:0;z-index:" + MAXIMO_Z + ";",
    "display:block;-webkit-user-select:none;user-select:none;cursor:default;",
    'font:13px/1.4 -apple-system,BlinkMacSystemFont,"Segoe UI",system-ui,sans-serif;',
    "opacity:1;transition:opacity var(--tirk-fundido,150ms) ease-out}",
    ".tirk-capa.fuera{opacity:0;pointer-events:none}",
    ".tirk-capa [hidden]{display:none!important}",
    ".tirk-caja{position:absolute;left:50%;top:50%;width:160px;height:160px;margin:-80px 0 0 -80px;",
    "pointer-events:none;--tirk-tapa:150ms}",
    ".tirk-caja.lenta{--tirk-tapa:200ms}",
    ".tirk-caja>img,.tirk-caja>video{position:absolute;top:0;left:0;width:100%;height:100%;",
    "object-fit:contain;display:block;margin:0;padding:0;border:0}",
    ".tirk-caja>.tirk-clip{opacity:0;transition:opacity 150ms ease-out}",
    ".tirk-caja>.tirk-final{opacity:0;transition:opacity 150ms ease-out}",
    ".tirk-caja>.tirk-final.lento{transition-duration:200ms}",
    ".tirk-caja>.ve{opacity:1}",
    // A covered picture goes only once the one above has faded in, and at once then.
    ".tirk-caja>.tapada{opacity:0!important;transition:opacity 0s linear var(--tirk-tapa)!important}",
    ".tirk-pie{position:absolute;left:0;right:0;top:calc(50% + 104px);display:flex;",
    "flex-direction:column;align-items:center;gap:12px;padding:0 16px;box-sizing:border-box}",
    ".tirk-estado{color:rgba(255,255,255,.7);font-size:13px;text-align:center;max-width:340px;",
    "opacity:0;transition:opacity 200ms ease-out}",
    ".tirk-estado.ve{opacity:1}",
    ".tirk-reintentar{font:inherit;font-size:13px;font-weight:600;color:#0B3D24;background:#fff;",
    "border:0;border-radius:8px;padding:7px 16px;cursor:pointer;margin:0}",
    ".tirk-reintentar:disabled{opacity:.6;cursor:default}",
    ".tirk-reintentar:focus-visible{outline:2px solid #fff;outline-offset:2px}",
    ".tirk-anuncio{position:absolute;width:1px;height:1px;margin:-1px;padding:0;border:0;",
    "overflow:hidden;clip:rect(0 0 0 0);clip-path:inset(50%);white-space:nowrap}",
    // Short windows lose the text before the animation; Retry stays reachable.
    "@media (max-height:300px){.tirk-pie{top:auto;bottom:8px}.tirk-estado{display:none}}",
    "@media (forced-colors:active){.tirk-capa{background:Canvas!important}",
    ".tirk-estado{color:CanvasText}",
    ".tirk-reintentar{color:ButtonText;background:ButtonFace;border:1px solid ButtonText}}",
  ].join("");

  function preferencia(ventana, consulta) {
    try {
      return !!(ventana && typeof ventana.matchMedia === "function" && ventana.matchMedia(consulta).matches);
    } catch (e) {
      return false;
    }
  }

  function reloj(ventana) {
    var p = ventana && ventana.performance;
    if (p && typeof p.now === "function") {
      return function () {
        return p.now();
      };
    }
    return function () {
      return Date.now();
    };
  }

  function llamar(f, valor) {
    if (typeof f !== "function") return;
    try {
      f(valor);
    } catch (e) {
      // A caller's callback must not stop the layer.
    }
  }

  function texto(error) {
    if (error && typeof error.message === "string" && error.message) return error.message;
    return String(error);
  }

  function montar(op) {
    if (!op || !op.anfitrion || !op.fuentes) {
      throw new TypeError("carga: faltan el anfitrión o las fuentes");
    }
    var anfitrion = op.anfitrion;
    var fuentes = op.fuentes;
    var doc =
      anfitrion.ownerDocument || (anfitrion.nodeType === 9 ? anfitrion : null) || raiz.document;
    var ventana = doc.defaultView || raiz;
    var txt = E.textos(op.idioma, op.marca);
    var reducido =
      preferencia(ventana, "(prefers-reduced-motion: reduce)") || preferencia(ventana, "(forced-colors: active)");
    var ahora = reloj(ventana);
    var base = op.transcurridoInicial;
    if (typeof base !== "number" || !isFinite(base) || base < 0) base = 0;
    var montado = ahora();

    function transcurrido() {
      return base + (ahora() - montado);
    }

    var fallo = false;
    var intentando = false;
    var terminado = false;
    var retirada = false;
    var videoRoto = false;
    var anunciado = false;
    var temporizador = null;

    function crear(etiqueta, clase) {
      var el = doc.createElement(etiqueta);
      if (clase) el.className = clase;
      return el;
    }

    var estilo = crear("style");
    estilo.textContent = ESTILO;
    var capa = crear("div", "tirk-capa");
    capa.setAttribute(ARRASTRE, "");
    capa.style.background = E.fondo(op.variante);
    var caja = crear("div", "tirk-caja" + (reducido ? " lenta" : ""));
    var primero = crear("img", "tirk-primero");
    primero.alt = "";
    if (fuentes.primero) primero.src = fuentes.primero;
    caja.appendChild(primero);
    var clip = null;
    if (!reducido && fuentes.video) {
      clip = crear("video", "tirk-clip");
      clip.muted = true;
      clip.defaultMuted = true;
      clip.loop = true;
      clip.playsInline = true;
      clip.setAttribute("muted", "");
      clip.setAttribute("playsinline", "");
      clip.setAttribute("aria-hidden", "true");
      clip.preload = "auto";
      clip.src = fuentes.video;
      caja.appendChild(clip);
    }
    var final = crear("img", "tirk-final" + (reducido ? " lento" : ""));
    final.alt = "";
    if (fuentes.final) final.src = fuentes.final;
    caja.appendChild(final);
    var pie = crear("div", "tirk-pie");
    var estado = crear("div", "tirk-estado");
    estado.setAttribute("aria-live", "polite");
    var boton = crear("button", "tirk-reintentar");
    boton.type = "button";
    boton.textContent = txt.reintentar;
    boton.hidden = true;
    pie.appendChild(estado);
    pie.appendChild(boton);
    var anuncio = crear("div", "tirk-anuncio");
    anuncio.setAttribute("role", "status");
    anuncio.setAttribute("aria-live", "polite");
    capa.appendChild(caja);
    capa.appendChild(pie);
    capa.appendChild(anuncio);
    anfitrion.appendChild(estilo);
    anfitrion.appendChild(capa);

    function hayClip() {
      return !!clip && !videoRoto;
    }

    function posicionObjetivo() {
      var s = (transcurrido() - T.UMBRAL_MS) / 1000;
      if (!(s > 0)) return 0;
      return s % E.CLIP.duracion_s;
    }

    function posClip() {
      if (!hayClip() || !(clip.readyState >= 1)) return null;
      return clip.currentTime;
    }

    function clase(el, nombre, si) {
      if (el) el.classList.toggle(nombre, !!si);
    }

    function romper(razon) {
      videoRoto = true;
      llamar(op.alFallarVideo, razon);
    }

    function repintar() {
      if (terminado) return;
      var v = E.vista({ ahora: transcurrido(), fallo: fallo, reducido: reducido });
      var conClip = hayClip();
      var c = E.capas({
        imagen: v.imagen,
        fase: v.fase,
        hayClip: conClip,
        clipListo: conClip && clip.readyState >= 2,
      });
      if (conClip && v.imagen === "clip" && !c.final) {
        if (clip.paused) reproducir();
      } else if (conClip && v.fase === "fallo") {
        clip.pause();
      }
      if (clip) {
        clase(clip, "ve", c.clip);
        clase(clip, "tapada", c.tapaClip);
      }
      clase(final, "ve", c.final);
      clase(primero, "tapada", c.tapaPrimero);
      if (v.anunciar && !anunciado) {
        anunciado = true;
        anuncio.textContent = txt.nombre;
      }
      if (v.fase === "fallo") {
        poner(estado, txt.sin);
        clase(estado, "ve", true);
        boton.hidden = false;
        boton.disabled = intentando;
      } else {
        boton.hidden = true;
        if (v.conectando) {
          poner(estado, txt.conectando);
          clase(estado, "ve", true);
        } else {
          clase(estado, "ve", false);
        }
      }
    }

    // Rewriting the same text would make the live region say it again.
    function poner(el, t) {
      if (el.textContent !== t) el.textContent = t;
    }

    function reproducir() {
      var promesa;
      try {
        promesa = clip.play();
      } catch (e) {
        rechazo(e);
        return;
      }
      if (promesa && typeof promesa.then === "function") promesa.then(null, rechazo);
    }

    function rechazo(e) {
      // A pause or a new source cuts a pending play() short; that is not a broken clip.
      if (e && e.name === "AbortError") return;
      if (retirada || videoRoto || !clip) return;
      romper("no se pudo reproducir: " + texto(e));
      repintar();
    }

    function planificar() {
      if (temporizador !== null) {
        ventana.clearTimeout(temporizador);
        temporizador = null;
      }
      if (terminado) return;
      repintar();
      var t = transcurrido();
      var espera = null;
      if (t < T.UMBRAL_MS) espera = T.UMBRAL_MS - t + 1;
      else if (t < T.CONECTANDO_MS) espera = T.CONECTANDO_MS - t + 1;
      if (espera !== null) {
        temporizador = ventana.setTimeout(function () {
          temporizador = null;
          planificar();
        }, espera);
      }
    }

    if (clip) {
      clip.addEventListener("loadedmetadata", function () {
        if (retirada || videoRoto) return;
        if (transcurrido() >= T.UMBRAL_MS) {
          try {
            clip.currentTime = posicionObjetivo();
          } catch (e) {
            llamar(op.alFallarVideo, "no se pudo situar el vídeo: " + texto(e));
          }
        }
      });
      clip.addEventListener("error", function () {
        if (retirada || videoRoto) return;
        var codigo = clip.error && clip.error.code ? clip.error.code : "?";
        videoRoto = true;
        if (clip.parentNode) clip.parentNode.removeChild(clip);
        llamar(op.alFallarVideo, "error de decodificación del vídeo (" + codigo + ")");
        repintar();
      });
      clip.addEventListener("loadeddata", function () {
        repintar();
      });
      clip.addEventListener("playing", function () {
        repintar();
      });
    }

    boton.addEventListener("click", function () {
      if (intentando) return;
      intentando = true;
      boton.disabled = true;
      llamar(op.alReintentar);
    });

    function retirar(ms) {
      var d = Math.round(ms);
      capa.style.setProperty("--tirk-fundido", d + "ms");
      capa.classList.add("fuera");
      ventana.setTimeout(function () {
        retirada = true;
        if (clip) {
          // Dropping the source releases the decoder.
          clip.pause();
          clip.removeAttribute("src");
          try {
            clip.load();
          } catch (e) {
            // Nothing left to release.
          }
        }
        if (estilo.parentNode) estilo.parentNode.removeChild(estilo);
        if (capa.parentNode) capa.parentNode.removeChild(capa);
        llamar(op.alRetirada);
      }, d + 30);
    }

    function lista(destino) {
      if (terminado) return null;
      terminado = true;
      if (temporizador !== null) {
        ventana.clearTimeout(temporizador);
        temporizador = null;
      }
      var conClip = hayClip();
      var plan = E.planFinal({
        ahora: transcurrido(),
        posClip: posClip(),
        destino: !!destino,
        reducido: reducido || !conClip,
      });
      if (plan.modo === "llegar" && conClip) {
        clip.playbackRate = plan.ritmo;
        ventana.setTimeout(function () {
          clip.pause();
          retirar(plan.fundidoMs);
        }, plan.llegarMs);
      } else if (plan.modo === "fundir" && plan.fundidoFinalMs > 0) {
        final.classList.add("ve");
        primero.classList.add("tapada");
        if (clip) clip.classList.add("tapada");
        ventana.setTimeout(function () {
          retirar(plan.fundidoMs);
        }, plan.fundidoFinalMs);
      } else {
        retirar(plan.fundidoMs);
      }
      return plan;
    }

    planificar();

    return {
      transcurrido: transcurrido,
      fallar: function () {
        fallo = true;
        intentando = false;
        planificar();
      },
      intentar: function () {
        fallo = false;
        intentando = true;
        planificar();
      },
      lista: lista,
      reducido: reducido,
    };
  }

  raiz.TirkCarga = Object.freeze({ montar: montar });
})(typeof globalThis !== "undefined" ? globalThis : this);

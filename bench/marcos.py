"""The two helpers of bench/marcos.sh.

  marcos.py servir <nodes> <frames> <folder> <port>...
      Serves the timing page on each port of 127.0.0.1 (one per subject). The page lets the
      program's loading layer go, times the cases and posts its figures to /resultado,
      which goes to <folder>/resultado-<subject>.json (the subject is named by the port's
      place: tirk, desnudo).

  marcos.py informe <rounds file> <output folder>
      Prints each case's median per subject and its ratio to the bare window, and writes them
      as JSON.
"""

import http.server
import json
import os
import statistics
import sys
import threading

PAGINA = """<!doctype html>
<html><head><meta charset="utf-8"><title>marcos</title></head><body>
<script>
(async () => {
  const enviar = (datos) => fetch('/resultado', {method: 'POST', body: JSON.stringify(datos)});
  const cuadro = () => new Promise((listo) => requestAnimationFrame(listo));
  const tarea = () => new Promise((listo) => setTimeout(listo, 0));
  try {
    const carga = window.__TIRK_CARGA__;
    if (carga) carga.lista();
    const tope = performance.now() + 10000;
    while (document.querySelector('tirk-carga') && performance.now() < tope) await cuadro();
    await cuadro();
    const r = {};
    // Appended one at a time, as a chat page does; the page's own tasks after them (an
    // observer's callbacks among them) are part of the cost.
    const caja = document.createElement('div');
    document.body.append(caja);
    let t0 = performance.now();
    for (let i = 0; i < NODOS; i++) caja.appendChild(document.createElement('span'));
    await tarea();
    r.nodos_ms = performance.now() - t0;
    caja.remove();
    await cuadro();
    t0 = performance.now();
    for (let i = 0; i < MARCOS; i++) {
      const f = document.createElement('iframe');
      const cargado = new Promise((listo) => f.addEventListener('load', listo, {once: true}));
      f.src = '/marco.html?' + i;
      document.body.append(f);
      await cargado;
      f.remove();
    }
    r.marcos_ms = performance.now() - t0;
    // The same with srcdoc frames, which never reach the network.
    t0 = performance.now();
    for (let i = 0; i < MARCOS; i++) {
      const f = document.createElement('iframe');
      const cargado = new Promise((listo) => f.addEventListener('load', listo, {once: true}));
      f.srcdoc = '<p>marco ' + i;
      document.body.append(f);
      await cargado;
      f.remove();
    }
    r.srcdoc_ms = performance.now() - t0;
    // And with frames of no address at all, whose one document is the engine's blank page.
    t0 = performance.now();
    for (let i = 0; i < MARCOS; i++) {
      const f = document.createElement('iframe');
      const cargado = new Promise((listo) => f.addEventListener('load', listo, {once: true}));
      document.body.append(f);
      await cargado;
      f.remove();
    }
    r.vacios_ms = performance.now() - t0;
    await enviar(r);
  } catch (e) {
    enviar({error: String((e && e.message) || e)}).catch(() => {});
  }
})();
</script></body></html>
"""

SUJETOS = ["tirk", "desnudo"]


def servir(nodos, marcos, carpeta, *puertos):
    pagina = PAGINA.replace("NODOS", str(int(nodos))).replace("MARCOS", str(int(marcos))).encode()
    sujetos = {int(p): SUJETOS[i] for i, p in enumerate(puertos)}

    class Manejador(http.server.BaseHTTPRequestHandler):
        def responder(self, codigo, cuerpo=b""):
            self.send_response(codigo)
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(len(cuerpo)))
            if cuerpo:
                self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(cuerpo)

        def do_GET(self):
            if self.path.startswith("/marco.html"):
                self.responder(200, b"<!doctype html><p>marco</p>")
            else:
                self.responder(200, pagina)

        def do_POST(self):
            cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path == "/resultado":
                sujeto = sujetos[self.server.server_address[1]]
                final = os.path.join(carpeta, f"resultado-{sujeto}.json")
                with open(final + ".tmp", "wb") as f:
                    f.write(cuerpo)
                os.replace(final + ".tmp", final)
            self.responder(204)

        def log_message(self, *_):
            pass

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    http.server.ThreadingHTTPServer.daemon_threads = True
    servidores = [http.server.ThreadingHTTPServer(("127.0.0.1", p), Manejador) for p in sujetos]
    hilos = [threading.Thread(target=s.serve_forever, daemon=True) for s in servidores]
    for h in hilos:
        h.start()
    for h in hilos:
        h.join()


def informe(archivo, carpeta):
    casos = ("nodos_ms", "marcos_ms", "srcdoc_ms", "vacios_ms")
    medidas = {s: {c: [] for c in casos} for s in SUJETOS}
    with open(archivo) as f:
        for linea in f:
            if not linea.strip():
                continue
            v = json.loads(linea)
            if "error" in v["medidas"]:
                sys.exit(f"marcos: {v['sujeto']}: {v['medidas']['error']}")
            for caso in casos:
                if caso in v["medidas"]:
                    medidas[v["sujeto"]][caso].append(v["medidas"][caso])
    resultado = {}
    print(f"{'case':10} {'program':>10} {'bare':>10} {'program/bare':>13}")
    for caso in casos:
        if not all(medidas[s][caso] for s in SUJETOS):
            continue
        m = {s: statistics.median(medidas[s][caso]) for s in SUJETOS}
        resultado[caso] = {
            "mediana_ms": m,
            "vueltas_ms": {s: medidas[s][caso] for s in SUJETOS},
            "programa_desnudo": m["tirk"] / m["desnudo"],
        }
        print(f"{caso:10} {m['tirk']:10.1f} {m['desnudo']:10.1f} {m['tirk'] / m['desnudo']:13.3f}")
    with open(os.path.join(carpeta, "marcos.json"), "w") as f:
        json.dump(resultado, f, indent=2)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "servir":
        servir(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "informe":
        informe(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)

"""The two helpers of bench/comparar.sh.

  comparar.py origen <port> <calls> <result file>
      Serves the web origin's page on 127.0.0.1:<port>: it lets the program's loading layer go,
      makes <calls> sequential "tirk_version" calls through the page's invoke and posts what it
      saw to /resultado, which is written to <result file>.

  comparar.py informe <rounds file> <calls> <output folder> <estricto: 0|1>
      Reads the rounds (one JSON object a line), prints the table, writes the JSON report into
      the output folder and, when strict, exits 1 on a missed target.
"""

import http.server
import json
import os
import statistics
import sys
import time

PAGINA = """<!doctype html>
<html><head><meta charset="utf-8"><title>ipc</title></head>
<body style="margin:0;background:#0B3D24">
<script>
(async () => {
  const informar = (datos) =>
    fetch('/resultado', { method: 'POST', body: JSON.stringify(datos) }).catch(() => {});
  const cuadro = () => new Promise((listo) => requestAnimationFrame(listo));
  try {
    // In the program, its loading layer lies over this page until the page says it is ready,
    // then fades out: the calls start once it is gone.
    const carga = window.__TIRK_CARGA__;
    if (carga) carga.lista();
    const tope = performance.now() + 10000;
    while (document.querySelector('tirk-carga') && performance.now() < tope) await cuadro();
    await cuadro();
    await cuadro();
    const puente = window.__ARMAZON__;
    let respuesta = null;
    const inicio = performance.now();
    for (let i = 0; i < LLAMADAS; i++) respuesta = await puente.invoke('tirk_version', {});
    informar({ ok: true, total_ms: performance.now() - inicio, respuesta });
  } catch (e) {
    informar({ ok: false, error: String((e && e.message) || e) });
  }
})();
</script>
</body></html>
"""

OBJETIVOS = {"arranque": 1.05, "memoria": 1.00, "ipc": 1.10}


def origen(puerto, llamadas, resultado):
    pagina = PAGINA.replace("LLAMADAS", str(int(llamadas))).encode()

    class Manejador(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(len(pagina)))
            self.end_headers()
            self.wfile.write(pagina)

        def do_POST(self):
            cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path == "/resultado":
                temporal = resultado + ".tmp"
                with open(temporal, "wb") as f:
                    f.write(cuerpo)
                os.replace(temporal, resultado)
            self.send_response(204)
            self.end_headers()

        def log_message(self, *_):
            pass

    http.server.ThreadingHTTPServer.allow_reuse_address = True
    with http.server.ThreadingHTTPServer(("127.0.0.1", int(puerto)), Manejador) as servidor:
        servidor.serve_forever()


def percentil(valores, p):
    """Nearest rank."""
    orden = sorted(valores)
    return orden[max(0, min(len(orden) - 1, -(-len(orden) * p // 100) - 1))]


def resumen(valores):
    return {
        "mediana": statistics.median(valores),
        "minimo": min(valores),
        "maximo": max(valores),
        "vueltas": valores,
    }


def por_clase(detalle):
    """KiB of the UI process (and anything else it started), of the web and of the network
    processes."""
    clases = {"ui": 0, "web": 0, "red": 0}
    for nombre, kib in detalle.items():
        clase = ("web" if nombre.startswith("WebKitWebProc") else
                 "red" if nombre.startswith("WebKitNetwork") else "ui")
        clases[clase] += kib
    return clases


def informe(archivo_vueltas, llamadas, carpeta, estricto):
    vueltas = {"tirk": [], "desnudo": []}
    with open(archivo_vueltas) as f:
        for linea in f:
            if linea.strip():
                v = json.loads(linea)
                vueltas[v["sujeto"]].append(v)
    medidas = {}
    for sujeto, lista in vueltas.items():
        if not lista:
            sys.exit(f"comparar: no round of {sujeto} was measured")
        medidas[sujeto] = {
            "arranque_ms": resumen([v["pintada_ms"] for v in lista]),
            "pss_kib": resumen([v["pss_kib"] for v in lista]),
            "ipc_mediana_us": resumen([statistics.median(v["ciclos_us"]) for v in lista]),
            "ipc_p99_us": resumen([percentil(v["ciclos_us"], 99) for v in lista]),
            "procesos": resumen([v["procesos"] for v in lista]),
        }
        for clase in ("ui", "web", "red"):
            medidas[sujeto][f"pss_{clase}_kib"] = resumen(
                [por_clase(v["pss_por_proceso"])[clase] for v in lista])
    t, d = medidas["tirk"], medidas["desnudo"]

    def razon(clave):
        b = d[clave]["mediana"]
        return t[clave]["mediana"] / b if b > 0 else float("inf")

    razones = {
        "arranque": razon("arranque_ms"),
        "memoria": razon("pss_kib"),
        "ipc": razon("ipc_mediana_us"),
        "ipc_p99": razon("ipc_p99_us"),
        "memoria_ui": razon("pss_ui_kib"),
        "memoria_web": razon("pss_web_kib"),
        "memoria_red": razon("pss_red_kib"),
    }
    fallidos = [k for k, tope in OBJETIVOS.items() if razones[k] > tope]

    filas = [
        ("start-up to painted (ms)", "arranque_ms", "arranque", "{:.0f}"),
        ("total Pss (MiB)", "pss_kib", "memoria", "{:.1f}"),
        ("  UI process", "pss_ui_kib", "memoria_ui", "{:.1f}"),
        ("  web process", "pss_web_kib", "memoria_web", "{:.1f}"),
        ("  network process", "pss_red_kib", "memoria_red", "{:.1f}"),
        ("IPC per call, median (us)", "ipc_mediana_us", "ipc", "{:.0f}"),
        ("IPC per call, p99 (us)", "ipc_p99_us", "ipc_p99", "{:.0f}"),
    ]
    escala = {c: 1 / 1024 for c in ("pss_kib", "pss_ui_kib", "pss_web_kib", "pss_red_kib")}
    print(f"rounds: {len(vueltas['tirk'])} per subject, {llamadas} calls a round; "
          "medians over the rounds [min-max]")
    print(f"{'':28}{'program':>22}{'bare window':>22}{'ratio':>8}  target")
    for titulo, clave, nombre, forma in filas:
        def celda(m):
            f = escala.get(clave, 1)
            return (forma.format(m["mediana"] * f) + " [" + forma.format(m["minimo"] * f) + "-" +
                    forma.format(m["maximo"] * f) + "]")
        tope = OBJETIVOS.get(nombre)
        marca = "" if tope is None else ("<= {:.2f}".format(tope) + (" !" if nombre in fallidos else ""))
        print(f"{titulo:28}{celda(t[clave]):>22}{celda(d[clave]):>22}{razones[nombre]:>8.2f}  "
              f"{marca}".rstrip())

    os.makedirs(carpeta, exist_ok=True)
    sello = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime())
    ruta = os.path.join(carpeta, f"comparar-{sello}.json")
    with open(ruta, "w") as f:
        json.dump({"fecha": sello, "llamadas": llamadas, "medidas": medidas, "razones": razones,
                   "objetivos": OBJETIVOS, "fallidos": fallidos}, f, indent=2)
    print(f"report: {ruta}")
    if fallidos:
        print("missed: " + ", ".join(fallidos))
        if estricto:
            sys.exit(1)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "origen":
        origen(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "informe":
        informe(sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1")
    else:
        sys.exit(__doc__)

"""The two helpers of bench/comparar.sh.

  comparar.py origen <port of the program> <port of the bare window> <calls> <turns> <folder>
      Serves the web origin's page on both ports of 127.0.0.1, one for each subject. The page
      lets the program's loading layer go, then, turn after turn, asks the server for its turn,
      makes <calls> sequential "tirk_version" calls through the page's invoke and says it is
      done. The subjects take turns, the program first in even turns and the bare window first
      in odd ones, so that neither runs while the other does and both meet the machine alike.
      When its turns are over, each page posts what it saw to /resultado, which is written to
      <folder>/resultado-<subject>.json.

  comparar.py informe <rounds file> <turns file> <calls> <output folder> <estricto: 0|1>
      Reads the rounds of start-up and memory and the turns of calls (one JSON object a line
      each), prints the table, writes the JSON report into the output folder and, when strict,
      exits 1 on a missed target.
"""

import http.server
import json
import os
import random
import statistics
import sys
import threading
import time
import urllib.parse

PAGINA = """<!doctype html>
<html><head><meta charset="utf-8"><title>ipc</title></head>
<body style="margin:0;background:#0B3D24">
<script>
(async () => {
  const enviar = (ruta, datos) =>
    fetch(ruta, { method: 'POST', body: JSON.stringify(datos) });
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
    for (let turno = 0; turno < TURNOS; turno++) {
      const r = await fetch('/turno?t=' + turno, { cache: 'no-store' });
      if (!r.ok) throw new Error('turn ' + turno + ': ' + r.status);
      await r.text();
      for (let i = 0; i < LLAMADAS; i++) respuesta = await puente.invoke('tirk_version', {});
      await enviar('/hecho?t=' + turno, {});
    }
    await enviar('/resultado', { ok: true, respuesta });
  } catch (e) {
    enviar('/resultado', { ok: false, error: String((e && e.message) || e) }).catch(() => {});
  }
})();
</script>
</body></html>
"""

OBJETIVOS = {"arranque": 1.05, "memoria": 1.02, "ipc": 1.00}
# The UI process may hold this much more than the bare window's (MiB).
OBJETIVO_UI_MIB = 5.0

# Longest wait for a turn: a subject that stopped calling must not hold the other for ever.
ESPERA_TURNO_S = 120


def origen(puerto_tirk, puerto_desnudo, llamadas, turnos, carpeta):
    turnos = int(turnos)
    pagina = (PAGINA.replace("LLAMADAS", str(int(llamadas)))
              .replace("TURNOS", str(turnos)).encode())
    sujetos = {int(puerto_tirk): "tirk", int(puerto_desnudo): "desnudo"}
    orden = []
    for t in range(turnos):
        par = [("tirk", t), ("desnudo", t)]
        orden.extend(par if t % 2 == 0 else par[::-1])
    estado = {"siguiente": 0}
    cambio = threading.Condition()

    class Manejador(http.server.BaseHTTPRequestHandler):
        def responder(self, codigo, cuerpo=b""):
            self.send_response(codigo)
            self.send_header("Cache-Control", "no-store")
            self.send_header("Content-Length", str(len(cuerpo)))
            if cuerpo:
                self.send_header("Content-Type", "text/html; charset=utf-8")
            self.end_headers()
            self.wfile.write(cuerpo)

        def turno(self):
            consulta = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            try:
                return (sujetos[self.server.server_address[1]], int(consulta["t"][0]))
            except (KeyError, ValueError, IndexError):
                return None

        def do_GET(self):
            if not self.path.startswith("/turno"):
                self.responder(200, pagina)
                return
            mio = self.turno()
            with cambio:
                llega = mio is not None and cambio.wait_for(
                    lambda: estado["siguiente"] < len(orden) and
                    orden[estado["siguiente"]] == mio, ESPERA_TURNO_S)
            self.responder(204 if llega else 503)

        def do_POST(self):
            cuerpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if self.path.startswith("/hecho"):
                mio = self.turno()
                with cambio:
                    if (estado["siguiente"] < len(orden) and
                            orden[estado["siguiente"]] == mio):
                        estado["siguiente"] += 1
                        cambio.notify_all()
            elif self.path == "/resultado":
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


def mediana_intervalo(valores, vueltas=2000):
    """The median and its 95 % bootstrap interval, from a fixed seed so that a report can be
    made again."""
    azar = random.Random(1)
    medianas = sorted(statistics.median(azar.choices(valores, k=len(valores)))
                      for _ in range(vueltas))
    return (statistics.median(valores), medianas[int(0.025 * vueltas)],
            medianas[int(0.975 * vueltas) - 1])


def informe(archivo_vueltas, archivo_turnos, llamadas, carpeta, estricto):
    vueltas = {"tirk": [], "desnudo": []}
    with open(archivo_vueltas) as f:
        for linea in f:
            if linea.strip():
                v = json.loads(linea)
                vueltas[v["sujeto"]].append(v)
    turnos = {}
    with open(archivo_turnos) as f:
        for linea in f:
            if linea.strip():
                v = json.loads(linea)
                turnos[v["sujeto"]] = v["turnos"]
    medidas = {}
    for sujeto, lista in vueltas.items():
        if not lista:
            sys.exit(f"comparar: no round of {sujeto} was measured")
        if not turnos.get(sujeto):
            sys.exit(f"comparar: no turn of calls of {sujeto} was measured")
        medidas[sujeto] = {
            "arranque_ms": resumen([v["pintada_ms"] for v in lista]),
            "pss_kib": resumen([v["pss_kib"] for v in lista]),
            "procesos": resumen([v["procesos"] for v in lista]),
        }
        for clase in ("ui", "web", "red"):
            medidas[sujeto][f"pss_{clase}_kib"] = resumen(
                [por_clase(v["pss_por_proceso"])[clase] for v in lista])
    # The first turn warms the page's and the native side's code up; it is left out when there
    # are others.
    cuantos = min(len(turnos["tirk"]), len(turnos["desnudo"]))
    desde = 1 if cuantos > 1 else 0
    for sujeto in vueltas:
        medidos = turnos[sujeto][desde:cuantos]
        medidas[sujeto]["ipc_mediana_us"] = resumen([statistics.median(c) for c in medidos])
        medidas[sujeto]["ipc_p99_us"] = resumen(
            [percentil([g for c in medidos for g in c], 99)])
    t, d = medidas["tirk"], medidas["desnudo"]

    def razon(clave):
        b = d[clave]["mediana"]
        return t[clave]["mediana"] / b if b > 0 else float("inf")

    # The round trip compares turns that ran next to each other: the median of their ratios.
    pares = [a / b for a, b in zip(t["ipc_mediana_us"]["vueltas"], d["ipc_mediana_us"]["vueltas"])
             if b > 0]
    ipc, ipc_bajo, ipc_alto = mediana_intervalo(pares)
    razones = {
        "arranque": razon("arranque_ms"),
        "memoria": razon("pss_kib"),
        "ipc": ipc,
        "ipc_95_bajo": ipc_bajo,
        "ipc_95_alto": ipc_alto,
        "ipc_p99": razon("ipc_p99_us"),
        "memoria_ui": razon("pss_ui_kib"),
        "memoria_web": razon("pss_web_kib"),
        "memoria_red": razon("pss_red_kib"),
    }
    ui_de_mas_mib = (t["pss_ui_kib"]["mediana"] - d["pss_ui_kib"]["mediana"]) / 1024
    fallidos = [k for k, tope in OBJETIVOS.items() if razones[k] > tope]
    if ui_de_mas_mib > OBJETIVO_UI_MIB:
        fallidos.append("memoria_ui")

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
    print(f"rounds: {len(vueltas['tirk'])} per subject for start-up and memory; "
          f"{cuantos - desde} turns of {llamadas} calls each for IPC (and one to warm up)"
          if desde else
          f"rounds: {len(vueltas['tirk'])} per subject for start-up and memory; "
          f"{cuantos} turn of {llamadas} calls each for IPC")
    print("medians over the rounds or turns [min-max]; the IPC ratio is the median of the "
          "ratios of turns run one after the other")
    print(f"{'':28}{'program':>22}{'bare window':>22}{'ratio':>8}  target")
    for titulo, clave, nombre, forma in filas:
        def celda(m):
            f = escala.get(clave, 1)
            return (forma.format(m["mediana"] * f) + " [" + forma.format(m["minimo"] * f) + "-" +
                    forma.format(m["maximo"] * f) + "]")
        if nombre == "memoria_ui":
            marca = "+{:.1f} MiB <= +{:.1f}".format(ui_de_mas_mib, OBJETIVO_UI_MIB)
        else:
            tope = OBJETIVOS.get(nombre)
            marca = "" if tope is None else "<= {:.2f}".format(tope)
        if marca and nombre in fallidos:
            marca += " !"
        print(f"{titulo:28}{celda(t[clave]):>22}{celda(d[clave]):>22}{razones[nombre]:>8.2f}  "
              f"{marca}".rstrip())
    print(f"{'IPC ratio, 95 % interval':28}{'':44}{ipc_bajo:>8.2f}-{ipc_alto:.2f}")

    os.makedirs(carpeta, exist_ok=True)
    sello = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime())
    ruta = os.path.join(carpeta, f"comparar-{sello}.json")
    with open(ruta, "w") as f:
        json.dump({"fecha": sello, "llamadas": llamadas, "turnos": cuantos, "medidas": medidas,
                   "razones": razones, "ui_de_mas_mib": ui_de_mas_mib,
                   "objetivos": dict(OBJETIVOS, ui_de_mas_mib=OBJETIVO_UI_MIB),
                   "fallidos": fallidos}, f, indent=2)
    print(f"report: {ruta}")
    if fallidos:
        print("missed: " + ", ".join(fallidos))
        if estricto:
            sys.exit(1)


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "origen":
        origen(*sys.argv[2:])
    elif len(sys.argv) == 7 and sys.argv[1] == "informe":
        informe(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6] == "1")
    else:
        sys.exit(__doc__)

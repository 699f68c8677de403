#!/usr/bin/env bash
# The download transfer's throughput beside the curl command's, on one streamed loopback body
# fetched by both in the same run into the same file system, and the transfer's resident memory
# sampled every 100 ms. Prints the figures; no threshold, so a noisy machine never fails it.
#
#   bench/descarga.sh [MiB]       (default 1024; CI passes 256. TIRK_BUILD: build folder,
#                                  default build/release; TMPDIR: where the files go)
set -euo pipefail
cd "$(dirname "$0")/.."
mib=${1:-1024}
build=${TIRK_BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release >/dev/null
  build=build/release
fi
cmake --build "$build" --target descarga >/dev/null

carpeta=$(mktemp -d "${TMPDIR:-/tmp}/tirk-descarga-XXXXXX")
servidor=
trap '[ -n "$servidor" ] && kill "$servidor" 2>/dev/null; rm -rf "$carpeta"' EXIT

libre=$(df -Pk "$carpeta" | awk 'NR==2 {print $4}')
if [ "$libre" -lt $((3 * mib * 1024)) ]; then
  echo "descarga: se omite: hacen falta $((3 * mib)) MiB libres en $carpeta"
  exit 0
fi

# The body is generated as it is sent: nothing of it is held or read from disk.
python3 - "$mib" "$carpeta/puerto" <<'PY' &
import http.server, socketserver, sys
total = int(sys.argv[1]) * 1024 * 1024
trozo = b"\0" * (1 << 20)
class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(total))
        self.end_headers()
        quedan = total
        while quedan > 0:
            n = min(quedan, len(trozo))
            self.wfile.write(trozo[:n])
            quedan -= n
    def log_message(self, *a):
        pass
class Servidor(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
s = Servidor(("127.0.0.1", 0), Manejador)
open(sys.argv[2], "w").write(str(s.server_address[1]))
s.serve_forever()
PY
servidor=$!
while [ ! -s "$carpeta/puerto" ]; do sleep 0.05; done
url="http://127.0.0.1:$(cat "$carpeta/puerto")/cuerpo"

# curl first, its file deleted before the program runs.
inicio=$(date +%s.%N)
curl -s -o "$carpeta/curl.bin" "$url"
fin=$(date +%s.%N)
curl_s=$(echo "$fin - $inicio" | bc -l)
rm -f "$carpeta/curl.bin"

"$build/bench/descarga" "$url" "$carpeta/programa.bin" >"$carpeta/salida" &
programa=$!
muestras=()
while kill -0 "$programa" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$programa/status" 2>/dev/null || true)
  [ -n "$rss" ] && muestras+=("$rss")
  sleep 0.1
done
wait "$programa"
rm -f "$carpeta/programa.bin"
read -r bytes programa_s <"$carpeta/salida"

# The largest rise between two samples after the first second (ten samples).
salto=0
for ((i = 11; i < ${#muestras[@]}; i++)); do
  d=$((muestras[i] - muestras[i - 1]))
  [ "$d" -gt "$salto" ] && salto=$d
done
maximo=$(printf '%s\n' "${muestras[@]}" | sort -n | tail -1)

mb=$(echo "$bytes / 1048576" | bc -l)
printf 'descarga: %d MiB\n' "$mib"
printf 'curl:     %.1f MiB/s\n' "$(echo "$mb / $curl_s" | bc -l)"
printf 'programa: %.1f MiB/s (%.2f de curl)\n' "$(echo "$mb / $programa_s" | bc -l)" \
  "$(echo "$curl_s / $programa_s" | bc -l)"
printf 'memoria:  máximo %d KiB, mayor subida entre muestras tras el primer segundo %d KiB\n' \
  "${maximo:-0}" "$salto"

#!/usr/bin/env bash
# The program beside a bare WebKitGTK window (bench/webkit_desnudo.cpp), in one run: start-up to
# painted, memory, and the page's invoke round trip. The program is the end-to-end test variant
# on its start page; nothing serves its web origin (127.0.0.1:27800) while it starts, so no
# network is touched and the page stays put. The bare window shows the same start-page files
# with an origin of the same kind (127.0.0.1:27810). Everything runs on one X server of
# 1920 × 1080 × 24 and one session bus, in a network namespace of its own where the system
# allows one; every start gets fresh XDG and TMPDIR folders. Both get the same environment: the
# X back end, software GL, WebKit's default compositing.
#
#   bench/comparar.sh [--vueltas N] [--llamadas N] [--turnos N] [--salida CARPETA] [--estricto]
#
#   --vueltas   rounds of start-up and memory of each subject (10)
#   --llamadas  "tirk_version" calls a turn (1000)
#   --turnos    turns of calls of each subject, besides one to warm up (40)
#   --salida    folder of the JSON report (bench/resultados)
#   --estricto  exit 1 when a target is missed: start-up <= 1.05x, total memory <= 1.02x, the UI
#               process <= the bare window's + 5 MiB, IPC <= 1.00x
#
# TIRK_BUILD names the build folder (build/release); it needs the targets tirk-pruebas,
# webkit_desnudo and sonda_puente. Needs xvfb-run, dbus-run-session and python3.
#
# The measures, alike for both subjects. A probe preloaded into each (bench/sonda_puente.cpp)
# reads the page's messages as the native side receives them:
#   1. start-up: from the exec of the process (its monotonic time goes in TIRK_COMPARAR_EXEC_NS)
#      to the first "tirk_carga_pintada", which the start page sends two animation frames after
#      its script ran;
#   2. memory: the Pss of the UI process and of all its descendants (web and network
#      processes), 5 s after painted, the page idle.
#   After one unmeasured start of each, the subjects take turns for these, round after round,
#   each alone on the machine.
#   3. IPC: then both start once more and stay up together, and the origins come up; at its
#      next retry each start page enters its origin, whose page (bench/comparar.py) makes the
#      calls one after another, in turns: a turn of the program, then one of the bare window
#      (the other way round every other turn), never both at once. Each gap between two
#      arrivals on the native side is one round trip. A subject's figure is the median of its
#      turns' medians; the ratio is the median of the ratios of turns run one after the other,
#      which the machine's slow drifts touch alike, with its 95 % bootstrap interval.
set -euo pipefail

raiz="$(cd "$(dirname "$0")/.." && pwd)"
readonly puerto=27800
readonly puerto_desnudo=27810

uso() {
  echo "usage:" >&2
  sed -n '/^#   bench\/comparar.sh/,/^#   --estricto/p' "$0" | sed 's/^#//' >&2
  exit 2
}

vueltas=10
llamadas=1000
turnos=40
salida="$raiz/bench/resultados"
estricto=0
argumentos=("$@")
while (($#)); do
  case "$1" in
    --vueltas | --llamadas | --turnos | --salida)
      (($# >= 2)) || uso
      case "$1" in
        --vueltas) vueltas="$2" ;;
        --llamadas) llamadas="$2" ;;
        --turnos) turnos="$2" ;;
        --salida) salida="$2" ;;
      esac
      shift 2
      ;;
    --estricto) estricto=1; shift ;;
    *) uso ;;
  esac
done
[[ "$vueltas" =~ ^[1-9][0-9]*$ && "$llamadas" =~ ^[1-9][0-9]*$ && "$llamadas" -ge 2 &&
  "$turnos" =~ ^[1-9][0-9]*$ ]] || uso
[[ -n "$salida" ]] || uso
mkdir -p "$salida"
salida="$(cd "$salida" && pwd)"

# A network of its own where the system allows one: only a loopback interface, on which nothing
# else (an end-to-end case running meanwhile) can serve the origin.
if [[ -z "${TIRK_COMPARAR_PANTALLA:-}" ]]; then
  export TIRK_COMPARAR_PANTALLA=1
  pantalla=(xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "${argumentos[@]}")
  if unshare -n true 2>/dev/null && command -v ip >/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' comparar "${pantalla[@]}"
  fi
  exec "${pantalla[@]}"
fi

build="${TIRK_BUILD:-$raiz/build/release}"
programa="$build/tirk-pruebas"
desnudo="$(find "$build" -name webkit_desnudo -type f -perm -u+x | head -1)"
sonda="$(find "$build" -name libsonda_puente.so -type f | head -1)"
if [[ ! -x "$programa" || -z "$desnudo" || -z "$sonda" ]]; then
  echo "comparar: $build lacks tirk-pruebas, webkit_desnudo or sonda_puente; build them with" >&2
  echo "  cmake --preset release && cmake --build --preset release --target tirk-pruebas webkit_desnudo sonda_puente" >&2
  exit 2
fi

trabajo="$(mktemp -d)"
# The process groups of the subjects running now, and the origin's server.
grupos=()
servidor=""
limpiar() {
  local g
  for g in "${grupos[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
  [[ -z "$servidor" ]] || kill "$servidor" 2>/dev/null || true
  rm -rf "$trabajo"
}
trap limpiar EXIT

fallar() {
  echo "comparar: $*" >&2
  exit 1
}

origen_ocupado() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Waits up to $2 seconds for a line starting with $3 in the file $1, while the process $4 lives.
esperar_linea() {
  local archivo="$1" plazo="$2" prefijo="$3" pid="$4" i
  for ((i = 0; i < plazo * 50; i++)); do
    if [[ -f "$archivo" ]] && grep -q "^$prefijo" "$archivo"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# The Pss in KiB of a process and of each of its descendants, one "<KiB> <name>" line each.
pss_arbol() {
  local p h kib
  local -a cola=("$1")
  while ((${#cola[@]})); do
    p="${cola[0]}"
    cola=("${cola[@]:1}")
    kib="$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || true)"
    [[ -z "$kib" ]] || echo "$kib $(cat "/proc/$p/comm" 2>/dev/null)"
    for h in $(cat /proc/"$p"/task/*/children 2>/dev/null); do cola+=("$h"); done
  done
}

# Ends a process group this script started: TERM, then KILL after 5 s.
terminar_grupo() {
  local g="$1" i
  kill -TERM -- "-$g" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    kill -0 -- "-$g" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$g" 2>/dev/null || true
  wait "$g" 2>/dev/null || true
  local quedan=() x
  for x in "${grupos[@]}"; do [[ "$x" == "$g" ]] || quedan+=("$x"); done
  grupos=("${quedan[@]}")
}

# Starts a subject with the folders of $1 and its command line after it; sets `pid`. The process
# leads a group of its own, so that its web processes go with it, and finds its exec's monotonic
# time in its environment. The machine's caches (GStreamer's plug-in registry, Mesa's shaders)
# are shared by every round, as they are on a desktop; everything else starts afresh.
arrancar() {
  local carpeta="$1"
  shift
  mkdir -p "$carpeta"/{config,datos,ejecucion,tmp}
  chmod 700 "$carpeta/ejecucion"
  local p
  for p in "$puerto" "$puerto_desnudo"; do
    origen_ocupado "$p" && fallar "something serves 127.0.0.1:$p; the start page would leave"
  done
  XDG_CONFIG_HOME="$carpeta/config" XDG_DATA_HOME="$carpeta/datos" \
    XDG_CACHE_HOME="$carpeta/datos/cache" XDG_STATE_HOME="$carpeta/datos/estado" \
    XDG_RUNTIME_DIR="$carpeta/ejecucion" TMPDIR="$carpeta/tmp" \
    GST_REGISTRY_1_0="$trabajo/gstreamer.bin" MESA_SHADER_CACHE_DIR="$trabajo/mesa" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 \
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
    UBSAN_OPTIONS="suppressions=$raiz/tests/e2e/ubsan.supp" \
    TIRK_COMPARAR_SONDA="$carpeta/sonda" TIRK_COMPARAR_LLAMADAS="$llamadas" \
    python3 -c 'import os, sys, time
os.setpgid(0, 0)
os.environ["LD_PRELOAD"] = sys.argv[1]
os.environ["TIRK_COMPARAR_EXEC_NS"] = str(time.clock_gettime_ns(time.CLOCK_MONOTONIC))
os.execv(sys.argv[2], sys.argv[2:])' "$sonda" "$@" >"$carpeta/salida.log" 2>&1 &
  pid=$!
  grupos+=("$pid")
}

esperar_pintada() {
  esperar_linea "$1/sonda" 120 pintada "${3:-$pid}" ||
    fallar "$2 did not paint its start page; its log ends: $(tail -5 "$1/salida.log")"
}

# One round of one subject: start-up and memory; appends its figures to $trabajo/vueltas as one
# JSON line.
medir() {
  local sujeto="$1" vuelta="$2" carpeta="$trabajo/$1-$2"
  shift 2
  arrancar "$carpeta" "$@"
  esperar_pintada "$carpeta" "$sujeto"
  sleep 5
  pss_arbol "$pid" >"$carpeta/pss"
  terminar_grupo "$pid"

  local pintada pss procesos detalle
  pintada="$(awk '/^pintada / {print $2}' "$carpeta/sonda")"
  pss="$(awk '{s += $1} END {print s}' "$carpeta/pss")"
  procesos="$(wc -l <"$carpeta/pss")"
  detalle="$(awk '{k[$2] += $1} END {for (n in k) printf "%s\"%s\": %d", (i++ ? ", " : ""), n, k[n]}' \
    "$carpeta/pss")"
  printf '{"sujeto": "%s", "pintada_ms": %s, "pss_kib": %s, "procesos": %s, "pss_por_proceso": {%s}}\n' \
    "$sujeto" "$pintada" "$pss" "$procesos" "$detalle" >>"$trabajo/vueltas"
  printf '%s, round %d: painted at %s ms, Pss %s KiB (%s)\n' \
    "$sujeto" "$vuelta" "$pintada" "$pss" "$(tr '\n' ' ' <"$carpeta/pss" | sed 's/ $//')" >&2
}

# The turns of calls: both subjects up together, the origins serving their turns; appends each
# subject's turns to $trabajo/turnos as one JSON line.
medir_turnos() {
  local t="$trabajo/turnos-tirk" d="$trabajo/turnos-desnudo" pid_t pid_d i
  arrancar "$t" "$programa"
  pid_t="$pid"
  arrancar "$d" "$desnudo" "$raiz/arranque" "$origen_desnudo"
  pid_d="$pid"
  esperar_pintada "$t" tirk "$pid_t"
  esperar_pintada "$d" desnudo "$pid_d"
  python3 "$raiz/bench/comparar.py" origen "$puerto" "$puerto_desnudo" "$llamadas" \
    $((turnos + 1)) "$trabajo" &
  servidor=$!
  for ((i = 0; i < 30000; i++)); do
    [[ -f "$trabajo/resultado-tirk.json" && -f "$trabajo/resultado-desnudo.json" ]] && break
    kill -0 "$pid_t" 2>/dev/null || fallar "the program ended during its calls"
    kill -0 "$pid_d" 2>/dev/null || fallar "the bare window ended during its calls"
    sleep 0.02
  done
  kill "$servidor" 2>/dev/null || true
  wait "$servidor" 2>/dev/null || true
  servidor=""
  local sujeto carpeta
  for sujeto in tirk desnudo; do
    carpeta="$trabajo/turnos-$sujeto"
    [[ -f "$trabajo/resultado-$sujeto.json" ]] || fallar "$sujeto's page never reported its calls"
    grep -q '"ok": *true' "$trabajo/resultado-$sujeto.json" ||
      fallar "$sujeto's calls failed: $(cat "$trabajo/resultado-$sujeto.json")"
    [[ "$(grep -c '^llamadas' "$carpeta/sonda")" -eq $((turnos + 1)) ]] ||
      fallar "the probe did not see $((turnos + 1)) turns of $llamadas calls in $sujeto"
    awk -v s="$sujeto" 'BEGIN {printf "{\"sujeto\": \"%s\", \"turnos\": [", s}
      /^llamadas / {$1 = ""; gsub(/^ /, ""); gsub(/ /, ","); printf "%s[%s]", (n++ ? ", " : ""), $0}
      END {print "]}"}' "$carpeta/sonda" >>"$trabajo/turnos"
  done
  terminar_grupo "$pid_t"
  terminar_grupo "$pid_d"
  printf 'turns: %d of %d calls each, program and bare window in alternation\n' \
    "$turnos" "$llamadas" >&2
}

origen_desnudo="http://127.0.0.1:$puerto_desnudo"

# One start of each, not measured: it fills the shared caches and the machine's file cache.
calentar() {
  local carpeta="$trabajo/calentar-$1"
  shift
  arrancar "$carpeta" "$@"
  esperar_pintada "$carpeta" "$1"
  terminar_grupo "$pid"
}
calentar tirk "$programa"
calentar desnudo "$desnudo" "$raiz/arranque" "$origen_desnudo"

for ((v = 1; v <= vueltas; v++)); do
  medir tirk "$v" "$programa"
  medir desnudo "$v" "$desnudo" "$raiz/arranque" "$origen_desnudo"
done
medir_turnos

python3 "$raiz/bench/comparar.py" informe "$trabajo/vueltas" "$trabajo/turnos" "$llamadas" \
  "$salida" "$estricto"

#!/usr/bin/env bash
# What frames and nodes cost a page in the program beside a bare WebKitGTK window
# (bench/webkit_desnudo.cpp), on one page of their web origin that times four cases:
#   nodos   N elements appended to the page one at a time (a chat page inserts nodes all the
#           time), until the page's tasks after them have run;
#   marcos  M iframes of the origin appended one at a time, each removed once it has loaded;
#   srcdoc  the same with M srcdoc frames;
#   vacios  the same with M iframes of no address.
# A timed script, not a test: it prints the medians and their ratios to the bare window and
# writes them as JSON; no threshold.
#
#   bench/marcos.sh [--vueltas N] [--nodos N] [--marcos N] [--salida CARPETA]
#
#   --vueltas  rounds of each subject, the order turned every round (5)
#   --nodos    elements of the first case (200000)
#   --marcos   iframes of the other cases (1000)
#   --salida   folder of the JSON report (bench/resultados)
#
# TIRK_BUILD names the build folder (build/release); it needs tirk-pruebas and webkit_desnudo.
# Each subject starts afresh for each round, alone on one X server and session bus, in a network
# of its own where the system allows one, as in bench/comparar.sh.
set -euo pipefail

raiz="$(cd "$(dirname "$0")/.." && pwd)"

uso() {
  sed -n '/^#   bench\/marcos.sh/,/^#   --salida/p' "$0" | sed 's/^#//' >&2
  exit 2
}

vueltas=5
nodos=200000
marcos=1000
salida="$raiz/bench/resultados"
argumentos=("$@")
while (($#)); do
  case "$1" in
    --vueltas) vueltas="${2:?}"; shift 2 ;;
    --nodos) nodos="${2:?}"; shift 2 ;;
    --marcos) marcos="${2:?}"; shift 2 ;;
    --salida) salida="${2:?}"; shift 2 ;;
    *) uso ;;
  esac
done
[[ "$vueltas" =~ ^[1-9][0-9]*$ && "$nodos" =~ ^[1-9][0-9]*$ && "$marcos" =~ ^[1-9][0-9]*$ ]] || uso
mkdir -p "$salida"
salida="$(cd "$salida" && pwd)"

if [[ -z "${TIRK_MARCOS_PANTALLA:-}" ]]; then
  export TIRK_MARCOS_PANTALLA=1
  pantalla=(xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "${argumentos[@]}")
  if unshare -n true 2>/dev/null && command -v ip >/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' marcos "${pantalla[@]}"
  fi
  exec "${pantalla[@]}"
fi

build="${TIRK_BUILD:-$raiz/build/release}"
programa="$build/tirk-pruebas"
desnudo="$(find "$build" -name webkit_desnudo -type f -perm -u+x | head -1)"
if [[ ! -x "$programa" || -z "$desnudo" ]]; then
  echo "marcos: $build lacks tirk-pruebas or webkit_desnudo" >&2
  exit 2
fi

# The program's web origin is fixed by its test variant; the bare windows take theirs.
declare -A puertos=([tirk]=27800 [desnudo]=27810)
trabajo="$(mktemp -d)"
grupo=""
servidor=""
limpiar() {
  [[ -z "$grupo" ]] || kill -KILL -- "-$grupo" 2>/dev/null || true
  [[ -z "$servidor" ]] || kill "$servidor" 2>/dev/null || true
  rm -rf "$trabajo"
}
trap limpiar EXIT

python3 "$raiz/bench/marcos.py" servir "$nodos" "$marcos" "$trabajo" \
  "${puertos[tirk]}" "${puertos[desnudo]}" &
servidor=$!

# One round of one subject: it starts, its start page enters the origin, whose page times the
# cases and posts them; then it ends.
medir() {
  local sujeto="$1" vuelta="$2" carpeta="$trabajo/$1-$2" i
  mkdir -p "$carpeta"/{config,datos,ejecucion,tmp}
  chmod 700 "$carpeta/ejecucion"
  local -a orden
  case "$sujeto" in
    tirk) orden=("$programa") ;;
    desnudo) orden=("$desnudo" "$raiz/arranque" "http://127.0.0.1:${puertos[desnudo]}") ;;
  esac
  rm -f "$trabajo/resultado-$sujeto.json"
  XDG_CONFIG_HOME="$carpeta/config" XDG_DATA_HOME="$carpeta/datos" \
    XDG_CACHE_HOME="$carpeta/datos/cache" XDG_STATE_HOME="$carpeta/datos/estado" \
    XDG_RUNTIME_DIR="$carpeta/ejecucion" TMPDIR="$carpeta/tmp" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 \
    ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
    UBSAN_OPTIONS="suppressions=$raiz/tests/e2e/ubsan.supp" \
    setsid "${orden[@]}" >"$carpeta/salida.log" 2>&1 &
  grupo=$!
  for ((i = 0; i < 600 * 10; i++)); do
    [[ -f "$trabajo/resultado-$sujeto.json" ]] && break
    kill -0 "$grupo" 2>/dev/null || { echo "marcos: $sujeto ended: $(tail -3 "$carpeta/salida.log")" >&2; exit 1; }
    sleep 0.1
  done
  kill -TERM -- "-$grupo" 2>/dev/null || true
  sleep 1
  kill -KILL -- "-$grupo" 2>/dev/null || true
  wait "$grupo" 2>/dev/null || true
  grupo=""
  [[ -f "$trabajo/resultado-$sujeto.json" ]] || { echo "marcos: $sujeto never posted" >&2; exit 1; }
  printf '{"sujeto": "%s", "vuelta": %d, "medidas": %s}\n' "$sujeto" "$vuelta" \
    "$(cat "$trabajo/resultado-$sujeto.json")" >>"$trabajo/vueltas"
  echo "$sujeto, round $vuelta: $(cat "$trabajo/resultado-$sujeto.json")" >&2
}

sujetos=(tirk desnudo)
for ((v = 1; v <= vueltas; v++)); do
  # A rotation of the order each round: no subject always runs first.
  for ((k = 0; k < 2; k++)); do medir "${sujetos[(k + v) % 2]}" "$v"; done
done
python3 "$raiz/bench/marcos.py" informe "$trabajo/vueltas" "$salida"

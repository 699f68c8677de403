#!/usr/bin/env bash
# Start time and memory of the program beside a bare WebKitGTK window that shows the same start
# page from disk. Prints the figures; there is no threshold.
#
#   bash bench/arranque.sh [program] [runs]
#
# program: the test variant's executable (default build/release/tirk-pruebas); runs: 5.
# Needs xvfb-run, dbus-run-session, ImageMagick's import, xdotool and the WebKitGTK 4.1
# development files. Runs itself under its own X server when there is none.
#
# Start time: from the process's start to the first screen pixel of the layer's background
# inside the clip's box, polled from outside for both programs alike (the start page asks for
# "tirk_carga_pintada" two frames after that paint). Memory: the PSS of the program and of
# every process it started, 3 s after that paint. Nothing may serve the test variant's origin
# (127.0.0.1:27800) meanwhile: both start pages must stay on their no-connection screen, whose
# colour is the one watched.
set -euo pipefail

raiz="$(cd "$(dirname "$0")/.." && pwd)"
programa="${1:-$raiz/build/release/tirk-pruebas}"
vueltas="${2:-5}"

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$0" "$programa" "$vueltas"
fi

trabajo="$(mktemp -d)"
trap '[[ $BASHPID == '$$' ]] && rm -rf "$trabajo"' EXIT

g++ -O2 -std=c++20 -o "$trabajo/webkit_desnudo" "$raiz/bench/webkit_desnudo.cpp" \
  $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

ms_ahora() { date +%s%3N; }

# PSS in KiB of a process and all its descendants.
pss_arbol() {
  local total=0 p
  local -a cola=("$1")
  while ((${#cola[@]})); do
    p="${cola[0]}"; cola=("${cola[@]:1}")
    if [[ -r /proc/$p/smaps_rollup ]]; then
      total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
    fi
    for h in $(cat /proc/"$p"/task/*/children 2>/dev/null); do cola+=("$h"); done
  done
  echo "$total"
}

# Waits until the window named $1 shows the layer's background colour inside the clip's box;
# prints the milliseconds since $2.
esperar_pintado() {
  local titulo="$1" inicio="$2" id="" geo x y w h color
  while :; do
    if [[ -z "$id" ]]; then
      id="$(xdotool search --onlyvisible --name "^$titulo\$" 2>/dev/null | head -1 || true)"
    fi
    if [[ -n "$id" ]]; then
      eval "$(xdotool getwindowgeometry --shell "$id" | sed 's/^/G_/')"
      x=$((G_X + G_WIDTH / 2 - 76)); y=$((G_Y + G_HEIGHT / 2 - 76))
      color="$(import -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null | tail -1 || true)"
      if [[ "$color" == *"#0B3D24"* ]]; then
        echo $(($(ms_ahora) - inicio)); return 0
      fi
    fi
    if (($(ms_ahora) - inicio > 60000)); then echo "-1"; return 0; fi
    sleep 0.01
  done
}

medir() {
  local nombre="$1"; shift
  local titulo="$1"; shift
  local carpeta="$trabajo/$nombre"
  rm -rf "$carpeta"; mkdir -p "$carpeta"/{config,datos,ejecucion,tmp}; chmod 700 "$carpeta/ejecucion"
  local inicio; inicio="$(ms_ahora)"
  XDG_CONFIG_HOME="$carpeta/config" XDG_DATA_HOME="$carpeta/datos" \
    XDG_CACHE_HOME="$carpeta/datos/cache" XDG_RUNTIME_DIR="$carpeta/ejecucion" \
    TMPDIR="$carpeta/tmp" "$@" >"$carpeta/salida.log" 2>&1 &
  local pid=$!
  esperar_pintado "$titulo" "$inicio" >"$carpeta/ms"
  local ms; ms="$(cat "$carpeta/ms")"
  sleep 3
  pss_arbol "$pid" >"$carpeta/kib"
  local kib; kib="$(cat "$carpeta/kib")"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$ms $kib"
}

mediana() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }

declare -a t_tirk=() m_tirk=() t_des=() m_des=()
for ((i = 0; i < vueltas; i++)); do
  # In this shell, not a subshell: a subshell's exit would run the clean-up trap.
  medir tirk Tirk "$programa" >"$trabajo/cifras"
  read -r t m <"$trabajo/cifras"
  t_tirk+=("$t"); m_tirk+=("$m")
  medir desnudo Desnudo "$trabajo/webkit_desnudo" "$raiz/arranque/index.html" "http://127.0.0.1:9" >"$trabajo/cifras"
  read -r t m <"$trabajo/cifras"
  t_des+=("$t"); m_des+=("$m")
done

tt=$(printf '%s\n' "${t_tirk[@]}" | mediana); td=$(printf '%s\n' "${t_des[@]}" | mediana)
mt=$(printf '%s\n' "${m_tirk[@]}" | mediana); md=$(printf '%s\n' "${m_des[@]}" | mediana)
echo "vueltas: $vueltas (medianas)"
echo "pintado: tirk ${tt} ms, ventana desnuda ${td} ms, razón $(awk -v a="$tt" -v b="$td" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')"
echo "PSS: tirk ${mt} KiB, ventana desnuda ${md} KiB, razón $(awk -v a="$mt" -v b="$md" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}')"

#!/usr/bin/env bash
# The readers' harnesses under libFuzzer: the "fuzz" preset (clang 19, AddressSanitizer,
# UndefinedBehaviorSanitizer). Debian's default clang 14 cannot build the code (its concepts
# are too old for libstdc++ 12's <expected>).
#
#   scripts/fuzz.sh ci                 every harness for 60 s, two at a time, through ctest;
#                                      when TIRK_CI_INICIO (Unix s) is set, each harness's time
#                                      shrinks so that the whole run ends 55 min after it, and
#                                      there is no search when 45 min have gone by then
#   scripts/fuzz.sh largo [h] [name..] each harness (all unless named) for h hours (1), one at a
#                                      time, its corpus kept in TIRK_CORPUS (outside the
#                                      repository) and minimised at the end with -merge=1;
#                                      TIRK_FUZZ_A_LA_VEZ=N runs N harnesses at once (at nice 19),
#                                      TIRK_FUZZ_TIMEOUT gives the per-input time-out (5 s), which
#                                      a loaded machine needs longer
#
# A finding lands in build/fuzz/fuzz/hallazgos/<name>/ (ci) or TIRK_CORPUS/hallazgos/<name>/
# (largo); once understood and mended it goes to fuzz/regresiones/<name>/, which ctest replays.
set -euo pipefail
cd "$(dirname "$0")/.."

instalar() {
  local faltan=()
  for p in clang-19 libclang-rt-19-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltan+=("$p")
  done
  if ((${#faltan[@]})); then
    local sudo_=""
    [ "$(id -u)" -eq 0 ] || sudo_="sudo"
    echo "fuzz: instalando ${faltan[*]}"
    $sudo_ apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -q --no-install-recommends "${faltan[@]}"
  fi
}

construir() {
  instalar
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"${TIRK_FUZZ_JOBS:-2}"
}

objetivos() {
  sed -nE 's/^tirk_objetivo_fuzz\(([a-z_]+).*/\1/p' fuzz/CMakeLists.txt
}

modo=${1:-ci}
case $modo in
  ci)
    # A machine that reaches this with less than 10 min of the budget left (2 cores take about
    # an hour to get here) would spend them building the harnesses again for a few seconds of
    # search each: the build's tests have already replayed every seed and past finding.
    if [ -n "${TIRK_CI_INICIO:-}" ] && (($(date +%s) - TIRK_CI_INICIO > 45 * 60)); then
      echo "fuzz: sin búsqueda, $((($(date +%s) - TIRK_CI_INICIO) / 60)) min tras el comienzo"
      exit 0
    fi
    construir
    segundos=60
    if [ -n "${TIRK_CI_INICIO:-}" ]; then
      n=$(objetivos | wc -l)
      # Two at a time, with a margin of 5 s a harness for start and merge.
      quedan=$((55 * 60 - ($(date +%s) - TIRK_CI_INICIO)))
      por_objetivo=$((quedan / ((n + 1) / 2) - 5))
      ((por_objetivo < segundos)) && segundos=$((por_objetivo > 5 ? por_objetivo : 5))
    fi
    echo "fuzz: $segundos s por objetivo"
    cmake --preset fuzz -DTIRK_FUZZ_SEGUNDOS="$segundos" >/dev/null
    inicio=$(date +%s)
    ctest --preset fuzz
    echo "fuzz: $(($(date +%s) - inicio)) s en total"
    ;;
  largo)
    horas=${2:-1}
    shift $(($# > 1 ? 2 : 1))
    nombres=("$@")
    ((${#nombres[@]})) || mapfile -t nombres < <(objetivos)
    construir
    raiz=${TIRK_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/tirk-fuzz}
    un_objetivo() {
      local n=$1 corpus=$raiz/$1
      mkdir -p "$corpus" "$raiz/hallazgos/$n" "$raiz/$n.min"
      local semillas=(fuzz/semillas/"$n")
      [ -d fuzz/regresiones/"$n" ] && semillas+=(fuzz/regresiones/"$n")
      echo "fuzz: $n durante $horas h"
      ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/fuzz_"$n" \
        -max_total_time=$((horas * 3600)) -timeout="${TIRK_FUZZ_TIMEOUT:-5}" -rss_limit_mb=2048 \
        -dict=fuzz/json.dict -artifact_prefix="$raiz/hallazgos/$n/" -print_final_stats=1 \
        "$corpus" "${semillas[@]}"
      # The corpus minimised: only the inputs that add coverage stay.
      rm -rf "$raiz/$n.min" && mkdir -p "$raiz/$n.min"
      build/fuzz/fuzz/fuzz_"$n" -merge=1 -dict=fuzz/json.dict "$raiz/$n.min" "$corpus"
      rm -rf "$corpus" && mv "$raiz/$n.min" "$corpus"
    }
    a_la_vez=${TIRK_FUZZ_A_LA_VEZ:-1}
    fallos=0
    for n in "${nombres[@]}"; do
      if ((a_la_vez == 1)); then
        un_objetivo "$n"
        continue
      fi
      while (($(jobs -rp | wc -l) >= a_la_vez)); do wait -n || fallos=1; done
      mkdir -p "$raiz/registros"
      nice -n 19 bash -c "set -euo pipefail; $(declare -f un_objetivo); raiz='$raiz' horas=$horas un_objetivo $n" \
        >"$raiz/registros/$n.log" 2>&1 &
    done
    while (($(jobs -rp | wc -l))); do wait -n || fallos=1; done
    ((fallos == 0)) || { echo "fuzz: un objetivo falló (registros en $raiz/registros)" >&2; exit 1; }
    ;;
  *)
    echo "uso: scripts/fuzz.sh ci | largo [horas] [objetivo...]" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The full kill campaign by hand: 1,000 trials per state file (ctest runs 200). Builds the debug
# preset's test first. Usage: scripts/campana.sh [trials per file]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset debug >/dev/null
cmake --build --preset debug --target pruebas_campana
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
inicio=$(date +%s)
TIRK_CAMPANA_PRUEBAS=${1:-1000} build/debug/tests/campana/pruebas_campana
echo "campana: $(($(date +%s) - inicio)) s"

#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencias.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
ctest --preset debug

#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencias.sh
cmake --preset debug >/dev/null
cmake --build --preset debug
# Configuring again must leave every target built: a generated file rewritten with the same text
# would relink each executable that holds it after any configure.
cmake --preset debug >/dev/null
otra=$(cmake --build --preset debug)
if [[ $otra != *"no work to do"* ]]; then
  echo "a second configure left work to build:" >&2
  head -20 <<<"$otra" >&2
  exit 1
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
ctest --preset debug

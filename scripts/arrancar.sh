#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencias.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tirk
exec ./build/release/tirk "$@"

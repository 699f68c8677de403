#!/usr/bin/env bash
# Installs what is missing and builds the program from a consistent configuration: the shell's
# configuration and the variant built into the code come from the same tree, so a program
# that reports "variante incoherente" is mended by building it again with this.
#
#   bash scripts/construir.sh [release|debug] [target...]   (default: release, the program)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
bash scripts/dependencias.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "${@:-tirk}"

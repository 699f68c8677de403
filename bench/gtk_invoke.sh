#!/usr/bin/env bash
# The page bridge's invoke round trip on WebKitGTK, beside a bare WebKitGTK page with a plain
# script message handler, 1,000 sequential calls per round (see bench/gtk_invoke.cpp). Prints the
# medians and their ratio; no threshold, so a noisy machine never fails it.
#
#   bench/gtk_invoke.sh [rounds]        (TIRK_BUILD: build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TIRK_BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset release >/dev/null
  build=build/release
fi
cmake --build "$build" --target gtk_invoke >/dev/null
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
exec xvfb-run -a dbus-run-session -- "$build/tests/gtk/gtk_invoke" "${1:-15}" 2> >(grep -v '^dbus-daemon' >&2)

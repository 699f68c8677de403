#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it. Without a display (a
# server, a container) it starts under a virtual X server and its own session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/construir.sh release tirk
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- ./build/release/tirk "$@"
fi
exec ./build/release/tirk "$@"

#!/usr/bin/env bash
# Makes the built program the desktop's handler of "tirk:" links, for the current user only:
# a desktop entry in the user's applications folder pointing at the release build. The entry's
# file is named after the application identifier: the program's notifications name it as their
# "desktop-entry", so that the desktop files them under the program, and the program keeps its
# jump list in it.
#
#   bash scripts/instalar-enlaces.sh [program]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
programa="$(realpath "${1:-$raiz/build/release/tirk}")"
[[ -x "$programa" ]] || { echo "no program at $programa: run scripts/arrancar.sh first" >&2; exit 1; }

entrada="chat.tirk.cliente.desktop.desktop"
destino="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$destino"
# The desktop runs Exec through its own argument splitting: quote the path for it.
exec_linea="Exec=\"${programa//\"/\\\"}\" %u"
sed "s|^Exec=.*|${exec_linea//|/\\|}|" "$raiz/plataforma/gtk/tirk.desktop" >"$destino/$entrada"
command -v update-desktop-database >/dev/null && update-desktop-database "$destino" || true
xdg-mime default "$entrada" x-scheme-handler/tirk
echo "tirk: links now open $programa"

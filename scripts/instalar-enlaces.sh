#!/usr/bin/env bash
# Makes the built program the desktop's handler of "tirk:" links, for the current user only:
# a desktop entry in the user's applications folder pointing at the release build. The entry's
# file is named after the application identifier: the program's notifications name it as their
# "desktop-entry", so that the desktop files them under the program, and the program keeps its
# jump list in it. The program's icon goes into the user's hicolor theme beside it, under the
# name the entry's Icon key gives, in the sizes panels, menus, launchers and notification
# servers ask for: the artwork the program embeds, scaled with gdk-pixbuf.
#
#   bash scripts/instalar-enlaces.sh [program]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
programa="$(realpath "${1:-$raiz/build/release/tirk}")"
[[ -x "$programa" ]] || { echo "no program at $programa: run scripts/arrancar.sh first" >&2; exit 1; }

entrada="chat.tirk.cliente.desktop.desktop"
destino="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$destino"
# The path goes bare only when it is plain ASCII (letters, digits and "/._+-,=@:"): launchers
# differ in how they read quotes, escapes and "%" (xdg-open without a desktop environment splits
# Exec on its own and keeps quotes as part of the word), and an entry is UTF-8 text, which a path
# need not be. Any other path is reached through a link in the user's data folder instead; only
# where that folder is not plain either does the entry quote the path: inside quotes '"', '`',
# '$' and '\' are escaped, and "%" is doubled everywhere.
plana() {
  local LC_ALL=C
  [[ -n "$1" && "$1" != *[!A-Za-z0-9/._+,=@:-]* ]]
}
reservados=$' \t\n"\'\\><~|&;$*?#()`'
enlaces="${XDG_DATA_HOME:-$HOME/.local/share}/chat.tirk.cliente.desktop/bin"
if ! plana "$programa" && plana "$enlaces"; then
  (umask 077 && mkdir -p "$enlaces")
  ln -sfn "$programa" "$enlaces/tirk"
  programa="$enlaces/tirk"
fi
argumento="${programa//%/%%}"
if [[ "$argumento" == *["$reservados"]* ]]; then
  argumento="${argumento//\\/\\\\}"
  argumento="${argumento//\"/\\\"}"
  argumento="${argumento//\`/\\\`}"
  argumento="${argumento//\$/\\\$}"
  argumento="\"$argumento\""
fi
# A key file escapes its own backslashes once more.
exec_linea="Exec=${argumento//\\/\\\\} %u"
while IFS= read -r linea; do
  [[ "$linea" == Exec=* ]] && linea="$exec_linea"
  printf '%s\n' "$linea"
done <"$raiz/plataforma/gtk/tirk.desktop" >"$destino/$entrada"

iconos="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
nombre_icono="$(sed -n 's/^Icon=//p' "$raiz/plataforma/gtk/tirk.desktop")"
for lado in 16 22 24 32 48 64 96 128 256; do
  carpeta="$iconos/${lado}x${lado}/apps"
  mkdir -p "$carpeta"
  # The image's type is told by the shared MIME database, which the system's data folders hold
  # even when the session's list leaves them out.
  XDG_DATA_DIRS="${XDG_DATA_DIRS:+$XDG_DATA_DIRS:}/usr/local/share:/usr/share" \
    gdk-pixbuf-thumbnailer -s "$lado" "$raiz/arranque/icono.png" "$carpeta/$nombre_icono.png.nuevo"
  mv -f "$carpeta/$nombre_icono.png.nuevo" "$carpeta/$nombre_icono.png"
done
# A theme whose folder changed is read again; a cache left by an earlier tool would hide the
# new files, so it is brought up to date where one exists.
touch "$iconos"
if [[ -f "$iconos/icon-theme.cache" ]] && command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t "$iconos" || true
fi

command -v update-desktop-database >/dev/null && update-desktop-database "$destino" || true
xdg-mime default "$entrada" x-scheme-handler/tirk
echo "tirk: links now open $programa"

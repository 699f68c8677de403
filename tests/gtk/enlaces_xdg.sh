#!/usr/bin/env bash
# The install step's desktop entry as the desktop's launchers read it: a plain program path goes
# bare, and xdg-open with no desktop environment set (openbox, i3) hands a "tirk:" link to it,
# also for a path with a space, "%", quotes or a byte that is not UTF-8, which the entry reaches
# through a link; and the same opens through GIO.
# The icon the entry names is in the user's hicolor theme, in every size the step installs.
#
#   enlaces_xdg.sh <source tree>
set -euo pipefail
fuentes="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fallos=0

# Waits for the stand-in program to have written what it was given; GIO starts it detached.
esperar_salida() {
  local i
  for ((i = 0; i < 200; i++)); do
    [[ -s "$1" ]] && return 0
    sleep 0.05
  done
  return 1
}

caso() {
  local nombre="$1" carpeta="$2" lanzador="$3"
  local casa="$tmp/casa-$nombre" salida="$tmp/salida-$nombre"
  mkdir -p "$carpeta" "$casa"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$salida" >"$carpeta/tirk"
  chmod +x "$carpeta/tirk"
  local entorno=(env -i PATH="$PATH" HOME="$casa" DISPLAY=:99
                 XDG_DATA_HOME="$casa/datos" XDG_CONFIG_HOME="$casa/config"
                 XDG_DATA_DIRS="$casa/ninguna")
  "${entorno[@]}" bash "$fuentes/scripts/instalar-enlaces.sh" "$carpeta/tirk" >/dev/null
  local entrada="$casa/datos/applications/chat.tirk.cliente.desktop.desktop"
  if ! desktop-file-validate "$entrada"; then
    echo "FALLO $nombre: la entrada no es válida"; fallos=$((fallos + 1))
  fi
  local icono lado tam
  icono="$(sed -n 's/^Icon=//p' "$entrada")"
  for lado in 16 22 24 32 48 64 96 128 256; do
    tam="$(identify -format '%wx%h' "$casa/datos/icons/hicolor/${lado}x${lado}/apps/$icono.png" 2>&1)" || true
    if [[ "$tam" != "${lado}x${lado}" ]]; then
      echo "FALLO $nombre: el icono $icono de ${lado}x${lado} es \"$tam\""; fallos=$((fallos + 1))
    fi
  done
  case "$lanzador" in
    xdg-open) "${entorno[@]}" xdg-open 'tirk://abrir/acme?x=1' || true ;;
    gio) "${entorno[@]}" gio launch "$entrada" 'tirk://abrir/acme?x=1' || true ;;
  esac
  if ! esperar_salida "$salida" || [[ "$(cat "$salida")" != 'tirk://abrir/acme?x=1' ]]; then
    echo "FALLO $nombre: $lanzador no entregó el enlace; $(grep '^Exec=' "$entrada")"
    fallos=$((fallos + 1))
  else
    echo "ok $nombre: $(grep '^Exec=' "$entrada")"
  fi
}

caso sencilla "$tmp/opt/tirk-1.0_x" xdg-open
# A path that is not plain ASCII (a space, "%", quotes, a byte that is not UTF-8) reaches both
# launchers through the link the step makes.
for lanzador in xdg-open gio; do
  caso "con-espacio-$lanzador" "$tmp/mis programas/tirk (x-$lanzador)" "$lanzador"
  caso "con-porciento-$lanzador" "$tmp/50%-$lanzador/%u" "$lanzador"
  caso "con-comillas-$lanzador" "$tmp/\"a\" 'b' \$c \`d\` \\e-$lanzador" "$lanzador"
  caso "latin1-$lanzador" "$tmp/caf"$'\xe9'"-$lanzador" "$lanzador"
done
exit "$fallos"

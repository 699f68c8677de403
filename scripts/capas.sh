#!/usr/bin/env bash
# Refuses an include that reaches up a layer. The build refuses some (each library sees only the
# folders below it); this also covers what a folder of the same layer may not see: the
# platform's interfaces never include a back end, and each folder of src/ sees only the folders
# written before it below. No file is exempt.
set -euo pipefail
cd "$(dirname "$0")/.."

fallos=0
# The folder (or file) checked and the include prefixes its files may use.
revisar() {
  local carpeta=$1 permitidos=$2
  while IFS= read -r linea; do
    local archivo=${linea%%:*}
    local destino
    destino=$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"${linea#*:}")
    [[ $destino != */* ]] && continue # a header beside the file itself
    if ! grep -qE "^($permitidos)" <<<"$destino"; then
      echo "capas: $archivo includes \"$destino\", above its layer"
      fallos=1
    fi
  done < <(grep -rHE --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$carpeta" |
    sed -E 's/^([^:]*):[0-9]*:/\1:/; s/^([^:]*):/\1:/')
}

revisar comun 'comun/'
revisar plataforma/armazon 'comun/|plataforma/(armazon|sistema)/'
revisar plataforma/sistema 'comun/|plataforma/(armazon|sistema)/'
revisar plataforma/memoria 'comun/|plataforma/(armazon|sistema|memoria)/'
revisar plataforma/gtk 'comun/|plataforma/(armazon|sistema|gtk)/'
# The folders of src/, lowest first. A file includes its own folder and those before it, never
# one after it; a folder missing from the list is refused until it is given its place. The
# program (src/programa/, with the process entry src/main.cpp) comes last and alone picks the
# real back end; the others reach the platform only through its interfaces.
orden=(variante contrato nucleo contexto fallos comandos avisos soltar descargas ventanas menus
  acceso bandeja programa)
permitidos='comun/|plataforma/(armazon|sistema)/'
for carpeta in "${orden[@]}"; do
  permitidos="$permitidos|$carpeta/"
  if [ "$carpeta" = programa ]; then
    permitidos="$permitidos|plataforma/gtk/"
    revisar src/main.cpp "$permitidos"
  fi
  [ -d "src/$carpeta" ] && revisar "src/$carpeta" "$permitidos"
done
for carpeta in src/*/; do
  carpeta=$(basename "$carpeta")
  if [[ " ${orden[*]} " != *" $carpeta "* ]]; then
    echo "capas: src/$carpeta has no place in the order of scripts/capas.sh"
    fallos=1
  fi
done

exit $fallos

#!/usr/bin/env bash
# Refuses an include that reaches up a layer. The build refuses some (each library sees only the
# folders below it); this also covers what a folder of the same layer may not see: the
# platform's interfaces never include a back end, and each folder of src/ sees only the folders
# written before it below. It also holds that order against the libraries' links in the build.
# No file is exempt.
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

# The same order as the build writes it: each folder's library links (DEPENDE in its
# CMakeLists.txt) every folder its files include, so that what it calls is linked whoever links
# it, and no folder after it. A folder without a library of its own (variante/: each executable
# links one of its files) is left out on both sides.
depende() {
  sed 's/#.*//' "src/$1/CMakeLists.txt" | tr '\n' ' ' | grep -oE 'tirk_biblioteca\([^)]*\)' |
    sed -E 's/.*DEPENDE//; s/(FUENTES|CAPA).*//' | grep -oE 'tirk_[a-z_]+' || true
}
con_biblioteca() { grep -q "tirk_biblioteca(tirk_$1\b" "src/$1/CMakeLists.txt" 2>/dev/null; }
for ((i = 0; i < ${#orden[@]}; i++)); do
  carpeta=${orden[i]}
  con_biblioteca "$carpeta" || continue
  dependencias=" $(depende "$carpeta" | tr '\n' ' ') "
  while IFS= read -r incluida; do
    [[ $incluida == "$carpeta" ]] && continue
    [[ -d src/$incluida ]] && ! con_biblioteca "$incluida" && continue
    if [[ $dependencias != *" tirk_$incluida "* ]]; then
      echo "capas: src/$carpeta includes $incluida/, and tirk_$incluida is not in its DEPENDE"
      fallos=1
    fi
  done < <(grep -rhoE --include='*.cpp' --include='*.hpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "src/$carpeta" |
    sed -E 's/.*"([^/]+)\/$/\1/' | sort -u)
  for dependencia in $dependencias; do
    for ((j = i; j < ${#orden[@]}; j++)); do
      if [[ $dependencia == "tirk_${orden[j]}" && ${orden[j]} != "$carpeta" ]]; then
        echo "capas: src/$carpeta's DEPENDE has $dependencia, which comes after it in the order"
        fallos=1
      fi
    done
  done
done

exit $fallos

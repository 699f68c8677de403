#!/usr/bin/env bash
# Refuses an include that reaches up a layer. The build already refuses most (each library sees
# only the folders below it); this also covers what a folder of the same layer may not see: the
# platform's interfaces never include a back end, and the program reaches the platform only
# through its interfaces, except the one file that picks the real back end.
set -euo pipefail
cd "$(dirname "$0")/.."

fallos=0
# The folder checked, the include prefixes its files may use, and the files left out (a pattern).
revisar() {
  local carpeta=$1 permitidos=$2 excepto=${3:-}
  while IFS= read -r linea; do
    local archivo=${linea%%:*}
    [[ -n $excepto && $archivo =~ ^($excepto)$ ]] && continue
    local destino
    destino=$(sed -E 's/.*#include "([^"]*)".*/\1/' <<<"${linea#*:}")
    [[ $destino != */* ]] && continue # a header beside the file itself
    if ! grep -qE "^($permitidos)" <<<"$destino"; then
      echo "capas: $archivo includes \"$destino\", above its layer"
      fallos=1
    fi
  done < <(grep -rE --include='*.cpp' --include='*.hpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$carpeta" |
    sed -E 's/^([^:]*):[0-9]*:/\1:/; s/^([^:]*):/\1:/')
}

revisar comun 'comun/'
revisar plataforma/armazon 'comun/|plataforma/(armazon|sistema)/'
revisar plataforma/sistema 'comun/|plataforma/(armazon|sistema)/'
revisar plataforma/memoria 'comun/|plataforma/(armazon|sistema|memoria)/'
revisar plataforma/gtk 'comun/|plataforma/(armazon|sistema|gtk)/'
subsistemas=$(find src -mindepth 1 -maxdepth 1 -type d -printf '%f|' | sed 's/|$//')
revisar src "comun/|plataforma/(armazon|sistema)/|($subsistemas)/" src/nucleo/programa\.cpp
# The page contract sits below every subsystem; the core below the windows and the commands,
# except the assembly that joins them all.
revisar src/contrato 'comun/|contrato/'
debajo_del_nucleo=$(tr '|' '\n' <<<"$subsistemas" | grep -vxE 'ventanas|comandos' | paste -sd'|')
revisar src/nucleo "comun/|plataforma/(armazon|sistema)/|($debajo_del_nucleo)/" \
  'src/nucleo/(programa|ensamblaje)\.cpp'

exit $fallos

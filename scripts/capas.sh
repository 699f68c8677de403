#!/usr/bin/env bash
# Refuses an include that reaches up a layer. The build already refuses most (each library sees
# only the folders below it); this also covers what a folder of the same layer may not see: the
# platform's interfaces never include a back end, the subsystems reach the platform only through
# its interfaces and never include the program above them, and the shared state includes no
# subsystem. No file is exempt.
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
# The program (src/programa/, with the process entry src/main.cpp) sits above every subsystem and
# picks the real back end; the subsystems reach the platform only through its interfaces and
# never include the program.
programa='comun/|plataforma/(armazon|sistema|gtk)/|[a-z_]+/'
revisar src/programa "$programa"
revisar src/main.cpp "$programa"
subsistemas=$(find src -mindepth 1 -maxdepth 1 -type d ! -name programa -printf '%f|' | sed 's/|$//')
for carpeta in $(tr '|' ' ' <<<"$subsistemas"); do
  revisar "src/$carpeta" "comun/|plataforma/(armazon|sistema)/|($subsistemas)/"
done
# The page contract and the shared state sit below every subsystem.
revisar src/contrato 'comun/|contrato/'
revisar src/nucleo 'comun/|plataforma/(armazon|sistema)/|nucleo/'

exit $fallos

#!/usr/bin/env bash
# Makes the minisign (Ed25519) key pair that signs Tirk's updates.
#
#   bash scripts/clave-actualizador.sh [carpeta-de-la-clave-secreta]
#
# The secret key goes to a folder outside the repository (by default
# ${XDG_CONFIG_HOME:-~/.config}/tirk-firma), encrypted with the password that minisign
# asks for; it is never committed. The public key is written into
# src/contexto/clave_actualizador.cpp, the way the updater's configuration carries it:
# the whole minisign public-key text in base64 (152 characters).
#
# A release is signed with a trusted comment that names it; the updater installs nothing else:
#
#   minisign -S -s <clave secreta> -m tirk -t "version:0.43.0 plataforma:linux-x86_64"
#
# An existing secret key is never overwritten: move it away first if you really mean to
# replace the key, since updates signed with the old one stop verifying.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd -P)"

if ! command -v minisign >/dev/null 2>&1; then
  echo "clave-actualizador: falta minisign (apt-get install minisign)" >&2
  exit 1
fi

carpeta="$(realpath -m "${1:-${XDG_CONFIG_HOME:-$HOME/.config}/tirk-firma}")"
case "$carpeta/" in
  "$raiz"/*)
    echo "clave-actualizador: $carpeta está dentro del repositorio; elige otra carpeta" >&2
    exit 1
    ;;
esac
mkdir -p "$carpeta"
chmod 700 "$carpeta"

secreta="$carpeta/actualizador.key"
if [ -e "$secreta" ]; then
  echo "clave-actualizador: ya existe $secreta; no se sobrescribe" >&2
  exit 1
fi

temporal="$(mktemp -d)"
trap 'rm -rf "$temporal"' EXIT
publica="$temporal/actualizador.pub"

umask 077
minisign -G -p "$publica" -s "$secreta"

# The configuration's form: the two-line public-key text, base64 without line breaks.
# Another comment line would change the length, so the text is checked first.
if ! head -n 1 "$publica" | grep -Eq '^untrusted comment: minisign public key [0-9A-F]{16}$' ||
   [ "$(wc -l <"$publica")" -ne 2 ]; then
  echo "clave-actualizador: minisign escribió una clave pública inesperada" >&2
  exit 1
fi
clave="$(base64 -w 0 "$publica")"
if [ "${#clave}" -ne 152 ]; then
  echo "clave-actualizador: la clave pública en base64 no tiene 152 caracteres" >&2
  exit 1
fi

cat >"$raiz/src/contexto/clave_actualizador.cpp" <<EOF
// Written by scripts/clave-actualizador.sh. The secret half never enters the repository.
#include "contexto/configuracion.hpp"

namespace tirk::contexto {

// The minisign public-key text ("untrusted comment: ..." and the key line), in base64.
const std::string_view kClavePublicaActualizador =
    "$clave";

}  // namespace tirk::contexto
EOF
if command -v clang-format >/dev/null 2>&1; then
  clang-format -i "$raiz/src/contexto/clave_actualizador.cpp"
fi

echo "clave-actualizador: clave secreta en $secreta (cifrada con tu contraseña; fuera del repositorio)"
echo "clave-actualizador: clave pública escrita en src/contexto/clave_actualizador.cpp"
echo "clave-actualizador: $(head -n 1 "$publica")"

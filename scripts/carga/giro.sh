#!/usr/bin/env bash
# Makes the loading animation's media and the product icon from the drawing in
# mascota.awk, and writes their description carga/giro.json. Run it by hand after
# changing the drawing; its outputs are committed with it.
#
#   bash scripts/carga/giro.sh
#
# Needs ffmpeg (libvpx-vp9, libx264), webp (cwebp) and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../.."

FPS=24
FOTOGRAMAS=176
FINAL=127                 # round(5.292 s x 24): the frame kept as the final still
LADO=320
LADO_OPACO=640
TOPE_CLIP=300000
TOPE_IMAGEN=60000

# Debian's ImageMagick 6 under its own name first: a plain "convert" may be something else.
im=""
for c in convert-im6.q16 magick convert; do
  if command -v "$c" >/dev/null 2>&1; then im=$c; break; fi
done
[ -n "$im" ] || { echo "giro: falta imagemagick" >&2; exit 1; }
for c in ffmpeg ffprobe cwebp awk; do
  command -v "$c" >/dev/null 2>&1 || { echo "giro: falta $c" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/svg" "$tmp/opaco" "$tmp/alfa"
export im tmp LADO

# The 720 x 720 master of every frame, cropped to its 640-pixel square at (40, 40);
# transparent pixels take the body's colour so that the chroma of the VP9 clip does not
# pull a dark fringe into the edges.
dibujar() {
  local n=$1 f
  f=$(printf '%03d' "$n")
  awk -v modo=fotograma -v n="$n" -f scripts/carga/mascota.awk >"$tmp/svg/$f.svg"
  "$im" -background none "$tmp/svg/$f.svg" -crop 640x640+40+40 +repage PNG32:"$tmp/opaco/$f.png"
  "$im" "$tmp/opaco/$f.png" -resize "${LADO}x${LADO}" -background '#9BEAB5' -alpha background \
    PNG32:"$tmp/alfa/$f.png"
}
export -f dibujar
seq 0 $((FOTOGRAMAS - 1)) | xargs -P "$(nproc)" -I{} bash -c 'dibujar {}'

dest=arranque/carga
mkdir -p "$dest"
exacto=(-fflags +bitexact -flags:v +bitexact -map_metadata -1)

ffmpeg -y -loglevel error -framerate $FPS -i "$tmp/alfa/%03d.png" \
  -c:v libvpx-vp9 -pix_fmt yuva420p -crf 26 -b:v 0 -deadline good -cpu-used 1 \
  -auto-alt-ref 0 -row-mt 0 -threads 1 -g 96 -an "${exacto[@]}" "$dest/giro.webm"

opaco() {
  local fondo=$1 salida=$2
  ffmpeg -y -loglevel error -framerate $FPS -i "$tmp/opaco/%03d.png" \
    -filter_complex "color=c=0x${fondo#\#}:s=${LADO_OPACO}x${LADO_OPACO}:r=${FPS},format=rgb24[f];[f][0:v]overlay=shortest=1:format=rgb,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
    -c:v libx264 -profile:v high -level:v 3.0 -preset veryslow -tune animation -crf 20 -g 96 \
    -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc iec61966-2-1 \
    -movflags +faststart -an "${exacto[@]}" "$salida"
}
opaco '#0B3D24' "$dest/giro-prod.mp4"
opaco '#123A6B' "$dest/giro-dev.mp4"

"$im" "$tmp/alfa/000.png" -strip -define png:exclude-chunks=date,time PNG32:"$dest/giro-primero.png"
cwebp -quiet -q 92 -alpha_q 100 -m 6 -metadata none "$tmp/alfa/$(printf '%03d' $FINAL).png" \
  -o "$dest/giro-final.webp"

awk -v modo=icono -f scripts/carga/mascota.awk >"$tmp/svg/icono.svg"
"$im" -background none "$tmp/svg/icono.svg" -strip -define png:exclude-chunks=date,time \
  PNG32:arranque/icono.png

tam() { stat -c %s "$1"; }
for f in giro.webm giro-prod.mp4 giro-dev.mp4; do
  [ "$(tam "$dest/$f")" -lt $TOPE_CLIP ] || { echo "giro: $f pasa de $TOPE_CLIP bytes" >&2; exit 1; }
done
for f in giro-primero.png giro-final.webp; do
  [ "$(tam "$dest/$f")" -lt $TOPE_IMAGEN ] || { echo "giro: $f pasa de $TOPE_IMAGEN bytes" >&2; exit 1; }
done
cuenta=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of csv=p=0 "$dest/giro.webm")
[ "$cuenta" -eq $FOTOGRAMAS ] || { echo "giro: el clip tiene $cuenta fotogramas" >&2; exit 1; }

cat >"$dest/giro.json" <<JSON
{
  "nombre": "giro",
  "fps": $FPS,
  "fotogramas": $FOTOGRAMAS,
  "duracion_s": 7.333,
  "bucle_desde_s": 0.0,
  "contacto_s": 4.875,
  "final_s": 5.292,
  "final_imagen": "giro-final.webp",
  "lado_px": $LADO,
  "recorte_720": [40, 40, 640],
  "bytes": {
    "webm": $(tam "$dest/giro.webm"),
    "mp4_prod": $(tam "$dest/giro-prod.mp4"),
    "mp4_dev": $(tam "$dest/giro-dev.mp4"),
    "final.webp": $(tam "$dest/giro-final.webp"),
    "primero.png": $(tam "$dest/giro-primero.png")
  },
  "mac_opaco": {
    "prod": { "archivo": "giro-prod.mp4", "fondo": "#0B3D24" },
    "dev": { "archivo": "giro-dev.mp4", "fondo": "#123A6B" },
    "lado_px": $LADO_OPACO,
    "codec": "h264 High 3.0 yuv420p tv bt709/sRGB",
    "fuente": "scripts/carga/mascota.awk (dibujo vectorial de la mascota, 720 × 720)",
    "generador": "scripts/carga/giro.sh"
  },
  "windows_alfa": "giro.webm"
}
JSON

ls -l "$dest" arranque/icono.png

#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, once: a second run finds
# everything in place and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

paquetes=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  nlohmann-json3-dev libfmt-dev libspdlog-dev libcurl4-openssl-dev libssl-dev
  libboost1.81-dev libboost-url1.81-dev libsodium-dev libbrotli-dev libpulse-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libkeybinder-3.0-dev
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-good gstreamer1.0-libav
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libxfixes-dev
  xvfb xauth dbus dbus-x11 xdotool imagemagick x11-apps openbox xfwm4 xfce4-panel dunst i3lock xbindkeys
  xfce4-notifyd notification-daemon libgdk-pixbuf2.0-bin
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  ffmpeg webp chromium openssl xdg-utils desktop-file-utils libglib2.0-bin pulseaudio minisign
)
# The machine's own Node.js may come from elsewhere; Debian's npm conflicts with it.
command -v npm >/dev/null 2>&1 || paquetes+=(nodejs npm)

faltan=()
for p in "${paquetes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done
if ((${#faltan[@]})); then
  sudo_=""
  [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  echo "dependencias: instalando ${faltan[*]}"
  $sudo_ apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -q --no-install-recommends "${faltan[@]}"
fi

if [ -f package.json ]; then
  sello=node_modules/.tirk-sello
  if [ ! -f "$sello" ] || ! cmp -s package-lock.json "$sello"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$sello"
  fi
fi

#!/bin/sh
# Runs a command on an X server of its own with two monitors side by side, 1600x1000 each, the
# left one primary, and ends the server with it. Xvfb has one output and ignores
# `xrandr --setmonitor`; Xorg's dummy driver has several outputs, which RandR can turn on and
# place. The server takes the first free display number and says which through -displayfd; it
# needs no privileges, opens no device and listens on its local socket only.
set -u
xorg=/usr/lib/xorg/Xorg
# Without them the run is reported as skipped, in the words ctest looks for, as a case that
# lacks its desktop program skips itself.
if [ ! -x "$xorg" ] || [ ! -f /usr/lib/xorg/modules/drivers/dummy_drv.so ] ||
    ! command -v xrandr >/dev/null; then
    echo "[  SKIPPED ] needs Xorg, its dummy driver and xrandr" \
        "(xserver-xorg-core, xserver-xorg-video-dummy, x11-xserver-utils)"
    exit 0
fi
carpeta=$(mktemp -d)
servidor=
terminar() {
    if [ -n "$servidor" ]; then
        kill "$servidor" 2>/dev/null
        wait "$servidor" 2>/dev/null
    fi
    rm -rf "$carpeta"
}
trap terminar EXIT
cat >"$carpeta/xorg.conf" <<'FIN'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "tarjeta"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "pantalla"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
  Option "ReducedBlanking"
  Modeline "1600x1000" 133.0 1600 1648 1680 1760 1000 1003 1009 1026
EndSection
Section "Screen"
  Identifier "escena"
  Device "tarjeta"
  Monitor "pantalla"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1600x1000"
    Virtual 3200 1000
  EndSubSection
EndSection
FIN
"$xorg" -displayfd 3 -config "$carpeta/xorg.conf" -logfile "$carpeta/xorg.log" \
    -nolisten tcp -noreset -novtswitch -sharevts 3>"$carpeta/pantalla" >/dev/null 2>&1 &
servidor=$!
intentos=0
until [ -s "$carpeta/pantalla" ]; do
    intentos=$((intentos + 1))
    if [ "$intentos" -gt 600 ] || ! kill -0 "$servidor" 2>/dev/null; then
        echo "Xorg did not start:" >&2
        cat "$carpeta/xorg.log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=:$(cat "$carpeta/pantalla")
export DISPLAY
if ! xrandr --addmode DUMMY1 1600x1000 ||
    ! xrandr --output DUMMY0 --mode 1600x1000 --pos 0x0 --primary \
        --output DUMMY1 --mode 1600x1000 --pos 1600x0; then
    echo "the dummy driver's outputs could not be placed" >&2
    exit 1
fi
"$@"
codigo=$?
exit "$codigo"

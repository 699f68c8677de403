#!/bin/sh
# Runs a command with a window manager managing the windows of the display it is given, and ends
# the window manager with it: Debian's openbox, or the one TIRK_GESTOR names (openbox, xfwm4).
# The command starts once the window manager has claimed the screen (it then names its check
# window on the root window), which it does within a few seconds even on a loaded machine.
gestor_nombre=${TIRK_GESTOR:-openbox}
case "$gestor_nombre" in
    openbox | xfwm4) ;;
    *)
        echo "unknown window manager: $gestor_nombre" >&2
        exit 1
        ;;
esac
# What the window manager says is shown only when it fails to take the display.
dichos=$(mktemp)
trap 'rm -f "$dichos"' EXIT
arrancar_gestor() {
    case "$gestor_nombre" in
        openbox) openbox --sm-disable >"$dichos" 2>&1 & ;;
        # Its compositor stays off: no case needs it, and under Xvfb it would draw in software.
        xfwm4) xfwm4 --compositor=off --sm-client-disable >"$dichos" 2>&1 & ;;
    esac
    gestor=$!
}
# A window manager that ends before it claims the screen is started again: once in a full
# parallel run openbox ended within two seconds of starting on a display of its own.
arranques=1
arrancar_gestor
intentos=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    intentos=$((intentos + 1))
    if ! kill -0 "$gestor" 2>/dev/null && [ "$arranques" -lt 3 ]; then
        echo "$gestor_nombre ended before taking the display $DISPLAY; starting it again:" >&2
        cat "$dichos" >&2
        arranques=$((arranques + 1))
        arrancar_gestor
    elif [ "$intentos" -gt 600 ] || ! kill -0 "$gestor" 2>/dev/null; then
        echo "$gestor_nombre did not take the display $DISPLAY" >&2
        cat "$dichos" >&2
        kill "$gestor" 2>/dev/null
        exit 1
    fi
    sleep 0.05
done
"$@"
codigo=$?
# A window manager busy on a loaded machine may take long to end on TERM, or not end at all: the
# case is over, so it gets five seconds before KILL, and the case's time is not spent waiting.
kill "$gestor" 2>/dev/null
esperas=0
while kill -0 "$gestor" 2>/dev/null && [ "$esperas" -lt 100 ]; do
    esperas=$((esperas + 1))
    sleep 0.05
done
kill -9 "$gestor" 2>/dev/null
wait "$gestor"
exit "$codigo"

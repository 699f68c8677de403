#!/bin/sh
# Runs a command with Debian's openbox managing the windows of the display it is given, and ends
# openbox with it. The command starts once openbox has claimed the screen (it then names its
# check window on the root window), which it does within a few seconds even on a loaded machine.
openbox --sm-disable >/dev/null 2>&1 &
gestor=$!
intentos=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    intentos=$((intentos + 1))
    if [ "$intentos" -gt 600 ] || ! kill -0 "$gestor" 2>/dev/null; then
        echo "openbox did not take the display" >&2
        kill "$gestor" 2>/dev/null
        exit 1
    fi
    sleep 0.05
done
"$@"
codigo=$?
kill "$gestor"
wait "$gestor"
exit "$codigo"

#!/usr/bin/env bash
# The Windows program's window under Wine on Xvfb: it opens on its menu bar,
# a click on Run boots the free TOS, and after 600 frames the picture it
# saves at exit is the golden desktop; the window shows the running machine.
# Usage: window_test.sh TAVRO_EXE FREE_TOS GOLDEN_DESKTOP_PNG (WINEPREFIX set)
set -u
exe=$(realpath "$1")
tos=$(realpath "$2")
golden=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../shell/window_support.sh
source "$support"
export TAVRO_EXE=$exe
window_test_begin "$here/wine_tavro.sh" xvfb-run xdotool import compare
rm -f TavroDefault.ROM

cat >session.sh <<'SESSION'
set -u
source "$2"
start_tavro "$1" run.log -- --home . --rom "$3" --fast-disk --line-mode 0 --frames 600 \
    --screenshot desktop.png
# Wine's first window may take a while.
for _ in $(seq 1 200); do
    [ -n "$window" ] && break
    window=$(xdotool search --name "Tavro v1.32" 2>/dev/null | head -1)
    sleep 0.1
done
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
sleep 2
import -window root menu.png
# Run is the fourth button of the bar.
xdotool mousemove --window "$window" 274 20 click 1
sleep 3
import -window root running.png
wait_tavro exit.txt 900
SESSION
timeout 240 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh \
    "$here/wine_tavro.sh" "$support" "$tos"

differ() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" != "0" ]; }
check "window shown" test -s menu.png
check "the machine runs after Run" differ menu.png running.png
check "quit with exit code 0 after its frames" grep -qx "exit 0" exit.txt
check "Run shows the desktop" test "$(compare -metric AE desktop.png "$golden" null: 2>&1)" = 0
check "settings written" grep -q "\[Machine\]" Tavro.ini
[ "$failures" = 0 ] || cat run.log
finish_checks

#!/usr/bin/env bash
# The debugger in the window: "tavro -debug" shows the debugger button; it
# opens the debugger page; F6 steps the built-in ROM (the page changes with
# the pc line); F5 runs in the debug run mode (the menu closes, the picture
# moves) and F12 stops it, back on the page.
# Usage: window_debugger_test.sh TAVRO [SCREENSHOT.png]
# The program runs in a network namespace of its own when it can, so its
# single-instance lock does not meet another test's program.
set -u
tavro=$(realpath "$1")
shot=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool import compare; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tavro" --write-boot-rom TavroDefault.ROM
printf '[Graphics]\nbAskFullscreen=0\nbConfirmQuit=0\n' >Tavro.ini

cat >session.sh <<'SESSION'
set -u
tavro=$(realpath "$1")
LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy TAVRO_BATCH_MESSAGES=1 ASAN_OPTIONS=detect_leaks=0 "$tavro" -debug >run.log 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --name "Tavro v1.32" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
sleep 2
import -window "$window" menu.png
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
key() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.3; }
# The debugger's button is the first of the bar.
click 52 20
sleep 1
# The page takes the keyboard when it opens: no click inside it first.
xdotool windowfocus "$window" 2>/dev/null
sleep 0.5
import -window "$window" page1.png
for _ in 1 2 3 4; do key F6; done
sleep 0.5
import -window "$window" page2.png
key F5
sleep 2
import -window "$window" run1.png
sleep 1
import -window "$window" run2.png
key F12
sleep 1
import -window "$window" stopped.png
kill $pid
wait $pid
SESSION
if unshare -rn true 2>/dev/null; then isolate="unshare -rn"; else isolate=""; fi
timeout 120 $isolate xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro"

source "$here/../shell/check.sh"
# Pixels that differ between two pictures, the caret's blink left out (the
# dump's area is cut away).
pixelsApart() {
    compare -metric AE <(convert "$1" -crop 440x600+0+0 png:-) \
        <(convert "$2" -crop 440x600+0+0 png:-) null: 2>&1 | cut -d' ' -f1
}
differ() { [ -s "$1" ] && [ -s "$2" ] && [ "$(pixelsApart "$1" "$2")" != "0" ]; }
check "window shown" test -s menu.png
check "the debugger page opens" differ menu.png page1.png
check "F6 steps the ROM" differ page1.png page2.png
check "F5 closes the menu" differ page2.png run1.png
check "the debug run moves the picture" differ run1.png run2.png
check "F12 shows the page again" differ run2.png stopped.png
check "no crash log" test ! -e crashLog.txt
# With the Debugger button the bar still holds the fast-forward box and its
# hint: text in the bar's right part, none in its last pixels (nothing cut).
colours() { convert "$1" -crop "$2" -unique-colors -format '%w' info: 2>/dev/null; }
drawn() { [ "$(colours "$1" "$2")" -gt 1 ]; }
plain() { [ "$(colours "$1" "$2")" = 1 ]; }
check "the fast-forward hint is on the bar" drawn menu.png 200x24+560+6
check "nothing cut at the bar's right edge" plain menu.png 12x18+784+8
if [ -n "$shot" ] && [ -s page2.png ]; then cp page2.png "$shot"; fi
[ "$failures" = 0 ] || cat run.log
finish_checks

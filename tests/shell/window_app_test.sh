#!/usr/bin/env bash
# The windowed program as a user meets it: it starts on its menu bar over the
# picture; a click on Run starts the built-in ROM (the picture moves between
# two screenshots a second apart); F12 brings the menu back; Quit ends the
# program with exit code 0, a written Tavro.ini and a default snapshot.
# Usage: window_app_test.sh TAVRO
# In a sanitizer build the X, D-Bus and GL libraries keep allocations of their
# own at exit, so leak reports are off for the windowed runs.
set -u
tavro=$1
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
window_test_begin "$tavro" xvfb-run xdotool import compare

cat >session.sh <<'SESSION'
set -u
source "$2"
start_tavro "$1" run.log
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
import -window root menu.png
# Run is the fourth button of the bar (after the three pages).
eval "$(xdotool getwindowgeometry --shell "$window")"
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click 274 20
sleep 2
import -window root running1.png
sleep 1
import -window root running2.png
xdotool windowfocus "$window" 2>/dev/null; xdotool keydown F12; sleep 0.3; xdotool keyup F12
sleep 1
import -window root menu-again.png
# Quit is the fifth button.
click 342 20
wait_tavro exit.txt
SESSION
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$support"
mkdir first && cp exit.txt Tavro.ini first/ 2>/dev/null
cp MemoryShot/DefaultSnapshot.Tavro first/ 2>/dev/null

# The next starts resume the default snapshot: running at once with
# "bDefautMemRun" 1, on the menu with 0.
cat >resume.sh <<'SESSION'
set -u
source "$3"
name=$2
start_tavro "$1" "$name.log"
import -window root "$name-1.png"
[ -n "$window" ] && import -window "$window" "$name-window.png"
sleep 1
import -window root "$name-2.png"
kill $pid
wait $pid
SESSION
sed -i 's/^bDefautMemRun=.*/bDefautMemRun=1/' Tavro.ini
timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" bash resume.sh "$tavro" resumed "$support"
sed -i 's/^bDefautMemRun=.*/bDefautMemRun=0/' Tavro.ini
timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" bash resume.sh "$tavro" menu-start "$support"

pixelsApart() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
differ() { [ "$(pixelsApart "$1" "$2")" != "0" ]; }
same() { [ "$(pixelsApart "$1" "$2")" = "0" ]; }
check "window shown" test -s menu.png
check "the machine runs after Run" differ running1.png running2.png
check "the picture is not the menu's" differ menu.png running2.png
check "F12 shows the menu again" test -s menu-again.png
check "quit with exit code 0" grep -qx "exit 0" first/exit.txt
check "settings written" grep -q "\[Machine\]" first/Tavro.ini
check "default snapshot written" test -s first/DefaultSnapshot.Tavro
check "bDefautMemRun 1 resumes running at once" differ resumed-1.png resumed-2.png
check "bDefautMemRun 0 waits on the menu" same menu-start-1.png menu-start-2.png
# The menu waits on the snapshot page: the bar's third button (Snapshots)
# shows its highlighted plate.
litPlate() {
    local c
    c=$(convert "$1" -crop 1x1+196+8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null)
    IFS=, read -r r g b <<<"$c"
    [ "${b:-0}" -gt 150 ] && [ "${r:-255}" -lt 120 ]
}
check "the menu opens on the snapshot page" litPlate menu-start-window.png
check "no crash log" test ! -e crashLog.txt
[ "$failures" = 0 ] || cat run.log
echo "$passes passed, $failures failed"
test "$failures" = 0

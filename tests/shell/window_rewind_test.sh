#!/usr/bin/env bash
# Rewind as a user meets it, under the free TOS in a real window (Xvfb,
# xdotool): the pointer moved slowly up to open a desktop menu; holding Right
# Alt steps back through the moves to the desktop as it was before them;
# released, the machine runs on from there; the menu bar's Rewind control,
# held, shows the machine's picture in place of the page, and Run resumes.
# Usage: window_rewind_test.sh TAVRO TOS_IMAGE
set -u
tavro=$1
tos=$2
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
[ -f "$tos" ] || { echo "no TOS image at $tos"; exit 77; }
window_test_begin "$tavro" xvfb-run xdotool import convert compare

cat >session.sh <<'SESSION'
set -u
tavro=$1 tos=$2
source "$3"
start_tavro "$tavro" run.log HOME="$PWD" -- --rom "$tos" --run
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool windowfocus "$window" 2>/dev/null
shot() { import -window "$window" "$1"; }
# The desktop is complete and still by about 10 s at full speed.
sleep 30
shot desktop.png
# Up to the menu titles in small steps over two seconds: a menu drops down.
for _ in $(seq 1 15); do
    xdotool mousemove_relative -- -3 -20
    sleep 0.15
done
sleep 0.5
shot menu.png
# Held for 3.6 s: a state a tenth of a second back each 50 ms, so a few
# seconds before the first move (and after the desktop was complete).
xdotool keydown Alt_R
for i in 1 2 3 4; do
    sleep 0.4
    shot rewind$i.png
done
sleep 2
xdotool keyup Alt_R
sleep 1
shot after.png
xdotool mousemove_relative -- 40 30
sleep 1
shot moved.png
# The menu bar: its Rewind control held, then Run.
xdotool key F12
sleep 1
shot menu-open.png
xdotool mousemove --window "$window" 410 20 mousedown 1
sleep 1.2
shot menu-rewind.png
sleep 0.3
shot menu-rewind2.png
xdotool mouseup 1
sleep 0.5
xdotool mousemove --window "$window" 272 20 click 1  # Run
sleep 1
shot resumed.png
xdotool key F12
sleep 1
xdotool mousemove --window "$window" 342 20 click 1  # Quit
wait_tavro exit.txt
SESSION
timeout 200 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$(realpath "$tos")" \
    "$support"

same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
differ() { ! same "$1" "$2"; }
between_states() {  # a picture of the hold that is neither the first nor the last
    local f
    for f in rewind1.png rewind2.png rewind3.png rewind4.png; do
        differ "$f" desktop.png && differ "$f" menu.png && return 0
    done
    return 1
}
check "the menu dropped down" differ desktop.png menu.png
check "the hold showed the states in between" between_states
check "held long enough, the desktop before the moves" same desktop.png after.png
check "released, the machine runs on" differ after.png moved.png
# The page's place is black at first; held, the control shows the desktop's
# green there.
green() { [ "$(convert "$1" -crop 1x1+500+400 -format '%[fx:int(255*g)]' info:)" -gt 150 ]; }
not_green() { ! green "$1"; }
check "the menu shows its page" not_green menu-open.png
# Twice: the menu's own redraws between steps show the picture too.
check "the Rewind control shows the machine in place of the page" green menu-rewind.png
check "and keeps showing it" green menu-rewind2.png
check "Run resumes" differ menu-rewind.png resumed.png
check "quit with exit code 0" grep -qx "exit 0" exit.txt
check "no crash log" test ! -e crashLog.txt
if [ "$failures" != 0 ]; then
    cat run.log
    for f in *.png; do
        [ -n "${TAVRO_WINDOW_SHOTS:-}" ] && cp "$f" "$TAVRO_WINDOW_SHOTS/" 2>/dev/null
    done
fi
echo "$passes passed, $failures failed"
test "$failures" = 0

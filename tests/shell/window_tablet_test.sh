#!/usr/bin/env bash
# A pointer whose raw values are places, not motion, as a tablet's or a
# virtual machine's: the program runs on a nested X server (Xephyr) inside
# Xvfb, whose pointer device reports where the outer pointer is over its
# window. Moves of the outer pointer move the ST mouse by as many counts as
# screen pixels, both ways; a mouse's relative motion (the nested server's
# own XTest device) still moves it as before.
# Usage: window_tablet_test.sh TAVRO TOS_IMAGE
set -u
tavro=$1
tos=$2
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
for tool in xvfb-run Xephyr xdotool import convert compare; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
[ -f "$tos" ] || { echo "no TOS image at $tos"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '[Graphics]\nbAskFullscreen=0\nbConfirmQuit=0\n' >Tavro.ini

cat >session.sh <<'SESSION'
set -u
tavro=$1 tos=$2
source "$3"
# The nested server on a display of its own choosing, its window at the
# outer screen's top left.
Xephyr -displayfd 3 -screen 1024x768 -ac -noreset -no-host-grab 3>inner.txt >xephyr.log 2>&1 &
xephyr=$!
inner=""
for _ in $(seq 1 100); do
    inner=$(head -1 inner.txt 2>/dev/null)
    [ -n "$inner" ] && break
    sleep 0.2
done
[ -n "$inner" ] || { echo "no nested server"; kill $xephyr; exit 1; }
outerWindow=$(xdotool search --class Xephyr 2>/dev/null | head -1)
outer=$DISPLAY
export DISPLAY=:$inner
start_tavro "$tavro" run.log HOME="$PWD" -- --rom "$tos" --fast-disk --run
[ -n "$window" ] || { echo "no window"; kill $pid $xephyr; exit 1; }
xdotool windowmove "$window" 0 0
xdotool windowfocus "$window" 2>/dev/null
# The free TOS reaches its desktop (a loaded machine runs slower).
sleep 25
shot() { import -window "$window" "$1"; }
# Over the nested window: the first places start the pointer's track, then
# two moves of (120, 80) screen pixels, and back.
outerMove() { DISPLAY=$outer xdotool mousemove --window "$outerWindow" "$1" "$2"; sleep 1; }
outerMove 300 200
outerMove 310 210
outerMove 320 220
shot places1.png
outerMove 440 300
shot places2.png
outerMove 320 220
shot places3.png
# A mouse: relative motion of the nested server's own test device.
xdotool mousemove_relative -- 60 40
sleep 1
shot mouse1.png
xdotool mousemove_relative -- -60 -40
sleep 1
shot mouse2.png
kill $pid
wait_tavro exit.txt
kill $xephyr
SESSION
timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" bash session.sh "$tavro" "$tos" "$support"

# The bounding box of the pixels that differ between two pictures: "w h x y".
changed() {
    compare "$1" "$2" -compose src -highlight-color white -lowlight-color black diff.png 2>/dev/null
    convert diff.png -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'
}
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

# (120, 80) counts are 240 x 160 pixels of the 800 x 600 picture; the change
# covers the pointer's old and new places.
read -r w h _ <<<"$(changed places1.png places2.png)"
check "places moved the pointer 240 x 160 pixels" \
    bash -c "[ ${w:-0} -ge 240 ] && [ ${w:-0} -le 274 ] && [ ${h:-0} -ge 160 ] && [ ${h:-0} -le 194 ]"
check "places back to the same place" same places1.png places3.png
read -r w h _ <<<"$(changed places3.png mouse1.png)"
check "the mouse moved the pointer 120 x 80 pixels" \
    bash -c "[ ${w:-0} -ge 120 ] && [ ${w:-0} -le 154 ] && [ ${h:-0} -ge 80 ] && [ ${h:-0} -le 114 ]"
check "the mouse back to the same place" same places3.png mouse2.png
if [ "$failures" != 0 ]; then
    cat run.log
    for f in places1 places2 places3 mouse1 mouse2; do
        [ -n "${TAVRO_WINDOW_SHOTS:-}" ] && cp $f.png "$TAVRO_WINDOW_SHOTS/" 2>/dev/null
    done
fi
echo "$passes passed, $failures failed"
test "$failures" = 0

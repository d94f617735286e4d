#!/usr/bin/env bash
# Input and the window as a user meets them, under the free TOS in a real
# window (Xvfb, xdotool): a line typed fast with Shift into a program from
# the floppy's AUTO folder reaches it exactly; the mouse moved in a burst of
# small motions and back in one long jump lands the pointer where it went,
# and so does the pointer moved to absolute positions;
# the window resized keeps the picture's aspect (4:3 in colour, the
# monochrome monitor's 640 x 400 with square pixels).
# Usage: window_input_test.sh TAVRO TOS_FREE TOS_IMAGE
set -u
tavro=$1
tosFree=$2
tos=$3
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
for tool in xvfb-run xdotool import convert compare python3; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
[ -f "$tos" ] || { echo "no TOS image at $tos"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tosFree" --write-typing-floppy typing.st || { echo "FAILED: the floppy"; exit 1; }
printf '[Graphics]\nbAskFullscreen=0\nbConfirmQuit=0\n' >Tavro.ini
line='Hello, World! Mixed-Case (x) 42% ok?'

cat >session.sh <<'SESSION'
set -u
tavro=$1 tos=$2 line=$3
source "$4"
start_tavro "$tavro" run.log HOME="$PWD" -- --rom "$tos" --disk typing.st --run
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool windowfocus "$window" 2>/dev/null
# The program waits for keys once the TOS has started its AUTO folder (about
# 8 s at full speed; a loaded machine runs slower).
sleep 18
# xdotool's own pace (12 ms a character): a shifted character's four key
# events and often the next character fall within one frame. Faster, the X
# server's timestamps make a doubled letter look like auto-repeat to SDL.
xdotool type --delay 12 "$line"
xdotool key Return
# The program writes its file and ends; the desktop follows.
sleep 20
shot() { import -window "$window" "$1"; }
shot desktop.png
for _ in 1 2 3 4 5 6 7 8; do xdotool mousemove_relative -- -15 -10; done
sleep 1
shot burst.png
xdotool mousemove_relative -- 120 80
sleep 1
shot back.png
# Absolute positions (a tablet's, a virtual machine's, a remote desktop's):
# the first jump goes wherever, then two moves of (120, 80) screen pixels.
xdotool mousemove --window "$window" 300 200
sleep 1
xdotool mousemove --window "$window" 420 280
sleep 1
shot absolute1.png
xdotool mousemove --window "$window" 540 360
sleep 1
shot absolute2.png
xdotool mousemove --window "$window" 420 280
sleep 1
shot absolute3.png
xdotool windowsize "$window" 1200 700
sleep 2
shot resized.png
xdotool key F12
sleep 1
# Quit: the menu bar scaled with the 1200 x 700 window (by 700 / 600,
# centred: page x 342 is 532).
xdotool mousemove --window "$window" 532 23 click 1
wait_tavro exit.txt
SESSION
timeout 150 xvfb-run -a -s "-screen 0 1920x1200x24" bash session.sh "$tavro" "$tos" "$line" "$support"

# The monochrome monitor in a resized window.
cat >mono.sh <<'SESSION'
set -u
source "$3"
rm -f MemoryShot/DefaultSnapshot.Tavro
start_tavro "$1" mono.log HOME="$PWD" -- --rom "$2" --monitor mono --run
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool windowsize "$window" 1000 760
sleep 8
import -window "$window" mono.png
kill $pid
wait $pid
SESSION
timeout 60 xvfb-run -a -s "-screen 0 1920x1200x24" bash mono.sh "$tavro" "$tos" "$support"

# The file the program wrote on the floppy (FAT12, root folder at sector 11,
# data from sector 18, two sectors a cluster).
typed() {
    python3 - typing.st <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
for i in range(112):
    e = d[11 * 512 + 32 * i: 11 * 512 + 32 * i + 32]
    if e[:11] == b'TYPED   TXT':
        cluster, size = struct.unpack_from('<HI', e, 26)
        start = (18 + (cluster - 2) * 2) * 512
        sys.stdout.write(d[start:start + min(size, 1024)].decode('latin-1'))
PY
}
# The bounding box of the pixels that differ between two pictures: "w h x y".
changed() {
    compare "$1" "$2" -compose src -highlight-color white -lowlight-color black diff.png 2>/dev/null
    convert diff.png -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'
}
# The picture's box in a window screenshot: what is not black around it.
pictureBox() { convert "$1" -fuzz 2% -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'; }
between() { [ "$1" -ge "$2" ] && [ "$1" -le "$3" ]; }

check "the typed line reached the program" [ "$(typed)" = "$line" ]
# Eight motions of (-15, -10) counts are 120 x 80 ST pixels, 240 x 160 on
# the 800 x 600 picture: the change covers the pointer's old and new places.
read -r w h _ <<<"$(changed desktop.png burst.png)"
check "the burst moved the pointer 240 x 160 pixels" \
    bash -c "[ ${w:-0} -ge 240 ] && [ ${w:-0} -le 274 ] && [ ${h:-0} -ge 160 ] && [ ${h:-0} -le 194 ]"
check "one long jump brought it back exactly" \
    bash -c "[ \"\$(compare -metric AE desktop.png back.png null: 2>&1)\" = 0 ]"
# A pixel of absolute motion is a count: (120, 80) is 240 x 160 on the picture.
read -r w h _ <<<"$(changed absolute1.png absolute2.png)"
check "absolute motion moved the pointer 240 x 160 pixels" \
    bash -c "[ ${w:-0} -ge 240 ] && [ ${w:-0} -le 274 ] && [ ${h:-0} -ge 160 ] && [ ${h:-0} -le 194 ]"
check "absolute motion back to the same place" \
    bash -c "[ \"\$(compare -metric AE absolute1.png absolute3.png null: 2>&1)\" = 0 ]"
read -r w h x y <<<"$(pictureBox resized.png)"
# 1200 x 700: the 4:3 picture is 933 x 700, centred.
check "resized: full height" between "${h:-0}" 698 700
check "resized: 4:3" between "${w:-0}" 930 936
check "resized: centred" between "${x:-0}" 130 136
read -r w h x y <<<"$(pictureBox mono.png)"
# 1000 x 760: 640 x 400 scaled to 1000 x 625, square pixels (1.6:1).
check "monochrome: full width" between "${w:-0}" 998 1000
check "monochrome: square pixels" between "${h:-0}" 622 627
check "quit with exit code 0" grep -qx "exit 0" exit.txt
check "no crash log" test ! -e crashLog.txt
if [ "$failures" != 0 ]; then
    cat run.log
    echo "typed: [$(typed)]"
    for f in desktop burst back absolute1 absolute2 absolute3 resized mono; do
        [ -n "${TAVRO_WINDOW_SHOTS:-}" ] && cp $f.png "$TAVRO_WINDOW_SHOTS/" 2>/dev/null
    done
fi
echo "$passes passed, $failures failed"
test "$failures" = 0

#!/usr/bin/env bash
# An input movie recorded in a real window (Xvfb, xdotool) under the free
# TOS: a line typed into a program from the floppy's AUTO folder, the mouse,
# a visit to the menu (F12, then Run) with keys and motion on both sides.
# A headless replay of it by a new process ends with the same machine and
# the same floppy bytes.
# Usage: window_movie_test.sh TAVRO TOS_FREE TOS_IMAGE
set -u
tavro=$1
tosFree=$2
tos=$3
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
source "$(cd "$(dirname "$0")" && pwd)/../snapshot/snapshot_support.sh"
[ -f "$tos" ] || { echo "no TOS image at $tos"; exit 77; }
window_test_begin "$tavro" xvfb-run xdotool python3
"$tosFree" --write-typing-floppy typing.st || { echo "FAILED: the floppy"; exit 1; }
cp typing.st typing.orig

cat >session.sh <<'SESSION'
set -u
source "$3"
start_tavro "$1" run.log HOME="$PWD" -- --rom "$2" --disk typing.st --run \
    --record-movie window.tmv --save-snapshot window.Tavro
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool windowfocus "$window" 2>/dev/null
sleep 18
xdotool type --delay 12 "Movie line, typed (1)"
xdotool key Return
sleep 8
for _ in 1 2 3 4 5 6; do xdotool mousemove_relative -- -15 -10; sleep 0.05; done
xdotool key F12
sleep 1
xdotool mousemove --window "$window" 274 20 click 1  # Run
sleep 2
xdotool windowfocus "$window" 2>/dev/null
for _ in 1 2 3 4 5 6; do xdotool mousemove_relative -- 20 12; sleep 0.05; done
xdotool key a b c
sleep 2
xdotool key F12
sleep 1
xdotool mousemove --window "$window" 342 20 click 1  # Quit
wait_tavro exit.txt
SESSION
timeout 150 xvfb-run -a -s "-screen 0 1920x1200x24" bash session.sh "$tavro" "$tos" "$support"


check "the window run ended" grep -q "exit 0" exit.txt
check "the movie was written" test -s window.tmv
check "the program got the line" grep -aq "Movie line, typed (1)" typing.st
check "the menu visit pinned the input" bash -c "test \$(grep -c ' held ' window.tmv) -ge 2"
end=$(awk '$2 == "end" { print $1 }' window.tmv)
check "the movie has an end" test -n "$end"
cp typing.st typing.recorded
cp typing.orig typing.st
"$tavro" --headless --home "$PWD" --rom "$tos" --play-movie window.tmv --frames "${end:-0}" \
    --save-snapshot replayed.Tavro 2>replay.log
check "the replay ran" test $? = 0
check "same machine" cmp <(without_preview window.Tavro) <(without_preview replayed.Tavro)
check "same floppy bytes" cmp typing.recorded typing.st
[ "$failures" = 0 ] || { cat run.log replay.log; head -40 window.tmv; }
finish_checks

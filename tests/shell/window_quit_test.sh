#!/usr/bin/env bash
# A session of option changes in a real window (Xvfb, xdotool), then Quit: a
# ROM added through the file dialog and set active, STE, monochrome and back,
# RAM sizes changed between runs. The program must end with exit code 0 and
# no memory fault (run it with a sanitizer build to see one), with Tavro.ini
# written, holding the changes. Then ended by the system (SIGTERM, SIGHUP)
# after a start with a disk: the program quits through its shutdown all the
# same, and Tavro.ini names that disk; so it does when the X server goes
# away under it.
# Usage: window_quit_test.sh TAVRO
set -u
tavro=$1
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
window_test_begin "$tavro" xvfb-run xdotool

cat >session.sh <<'SESSION'
set -u
source "$2"
start_tavro "$1" run.log HOME="$PWD"
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
# Page controls sit 40 pixels lower in the window than on their page.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.7; }
key() { xdotool windowfocus "$window" 2>/dev/null; xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; sleep 1; }
click 116 20            # Options
click 350 527           # Add: the file-open dialog
click 300 444           # its file name field
xdotool type --delay 30 "TavroDefault.ROM"
sleep 0.5
click 178 485           # Open
click 350 348           # the new row of the ROM list
click 580 527           # Set Active
click 95 76             # STE
click 240 76            # Monochrome
click 150 76            # Colour
click 35 122            # 512K: reset now (the batch answer is Yes)
click 274 20            # Run
sleep 2
key F12
click 116 20            # Options
click 100 122           # 1MB
click 274 20            # Run
sleep 2
key F12
click 342 20            # Quit
wait_tavro exit.txt 200
SESSION
timeout 200 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$support"

# Ended by a signal while running: the disk opened with the program stays.
truncate -s 737280 blank.st second.st
cat >signal.sh <<'SESSION'
set -u
source "$2"
start_tavro "$1" "$3.log" HOME="$PWD" -- "$3"
[ -n "$window" ] || { echo "no window"; kill -KILL $pid; exit 1; }
sleep 2
kill -"$4" $pid
wait_tavro "$5" 200
SESSION
cp Tavro.ini quit.ini
timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" bash signal.sh "$tavro" "$support" blank.st TERM term.txt
cp Tavro.ini term.ini
timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" bash signal.sh "$tavro" "$support" second.st HUP hup.txt
cp Tavro.ini hup.ini
# The X server gone (the session ended): the settings are saved all the same.
truncate -s 737280 third.st
cat >lost.sh <<'SESSION'
set -u
source "$2"
Xvfb -displayfd 3 -screen 0 1024x768x24 3>display.txt 2>/dev/null &
server=$!
for _ in $(seq 1 100); do [ -s display.txt ] && break; sleep 0.1; done
export DISPLAY=:$(head -1 display.txt)
start_tavro "$1" third.st.log HOME="$PWD" -- third.st
[ -n "$window" ] || { echo "no window"; kill -KILL $pid $server; exit 1; }
sleep 2
kill $server
wait_tavro lost.txt 200
SESSION
timeout 60 bash lost.sh "$tavro" "$support"

check "quit with exit code 0" grep -qx "exit 0" exit.txt
check "no memory fault" bash -c '! grep -qE "AddressSanitizer|munmap_chunk|double free|invalid pointer" run.log'
check "the memory size question asked" grep -q "The new memory size takes effect at the next cold reset" run.log
check "ROM list saved" grep -q "^ROM0=$work/TavroDefault.ROM" Tavro.ini
check "ROM active" grep -q "^Active0=1" Tavro.ini
check "STE saved" grep -q "^Machine=1" Tavro.ini
check "colour saved" grep -q "^Monitor=0" Tavro.ini
check "RAM saved" grep -q "^RAMSize=1" Tavro.ini
check "default snapshot written" test -s MemoryShot/DefaultSnapshot.Tavro
check "SIGTERM: exit code 0" grep -qx "exit 0" term.txt
check "SIGTERM: the disk saved" grep -qx "DriveA=$work/blank.st" term.ini
check "SIGTERM: the other settings kept" grep -q "^ROM0=$work/TavroDefault.ROM" term.ini
check "SIGHUP: exit code 0" grep -qx "exit 0" hup.txt
check "SIGHUP: the disk saved" grep -qx "DriveA=$work/second.st" hup.ini
check "X server gone: the program ended" test -s lost.txt
check "X server gone: the disk saved" grep -qx "DriveA=$work/third.st" Tavro.ini
check "X server gone: the other settings kept" grep -q "^ROM0=$work/TavroDefault.ROM" Tavro.ini
[ "$failures" = 0 ] || { cat run.log blank.st.log second.st.log; cat quit.ini term.ini hup.ini; }
echo "$passes passed, $failures failed"
test "$failures" = 0

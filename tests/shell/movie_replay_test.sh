#!/usr/bin/env bash
# Input movies end to end: 30 seconds of the free TOS at real drive speed,
# recorded (a warm reset with the reset key, an AUTO program writing a file
# dated by the keyboard processor's clock, keys, the mouse opening the first
# menu) and replayed by a new process: the same machine, picture, sound and
# floppy bytes at the end. Replays for bug reports give the same picture
# every time; at a movie's end the user's input reaches the machine again; a
# floppy changed since the recording is refused by name.
set -u
tavro=$1
tos=$2
make_floppy=$3
program=$4  # the AUTO program (GEMDOS.PRG): writes A:\TAVRO.TXT
source "$(cd "$(dirname "$0")" && pwd)/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$make_floppy" disk.st AUTO/GEMDOS.PRG="$program"
cp disk.st disk.orig
awk 'BEGIN {
    print "0 utc 2030-01-02 03:04:06"
    print "100 press 0x57"        # the reset key tapped: a warm reset
    print "100 release 0x57"
    for (f = 700; f < 1000; f += 37) {
        printf "%d press 0x1E\n%d release 0x1E\n", f, f + 2
        printf "%d mouse %d %d\n", f + 1, f % 13 - 6, f % 7 - 3
    }
    for (f = 1000; f < 1032; f++) printf "%d mouse -4 -3\n", f   # to the first menu title
    print "1050 buttons 1 0"
    print "1055 buttons 0 0"
}' >input.txt
mkdir home
run() { "$tavro" --headless --home home --rom "$tos" "$@"; }

run --machine ste --disk disk.st --input-script input.txt --frames 1500 --record-movie run.tmv \
    --save-snapshot recorded.Tavro --screenshot recorded.png --wav recorded.wav
check "recording run" test $? = 0
check "the movie and its snapshot" test -s run.tmv -a -s run.tmv.snapshot
check "the movie's first line" test "$(head -1 run.tmv)" = "TavroMovie 1"
check "the reset is recorded" grep -q "^101 reset warm$" run.tmv
check "the clock is recorded" grep -q " utc 2030-01-02 03:04:06$" run.tmv
check "the AUTO program wrote its file" grep -q "Written through GEMDOS" disk.st
cp disk.st disk.recorded

cp disk.orig disk.st
run --play-movie run.tmv --frames 1500 --save-snapshot replayed.Tavro --screenshot replayed.png \
    --wav replayed.wav
check "replay run" test $? = 0
check "same machine at the end" cmp recorded.Tavro replayed.Tavro
check "same picture" cmp recorded.png replayed.png
check "same sound" cmp recorded.wav replayed.wav
check "same floppy bytes" cmp disk.recorded disk.st

# Without the movie's input the same start ends elsewhere.
cp disk.orig disk.st
run --load-snapshot run.tmv.snapshot --frames 1500 --save-snapshot still.Tavro
check "the input mattered" bash -c "! cmp -s recorded.Tavro still.Tavro"

# A picture for a bug report: the same PNG every time.
for n in 1 2; do
    cp disk.orig disk.st
    run --play-movie run.tmv --frames 1200 --screenshot "report$n.png"
    check "report picture $n" test $? = 0
done
check "report pictures alike" cmp report1.png report2.png

# At the end the user has the machine: input after frame 1500 reaches it.
cp disk.orig disk.st
run --play-movie run.tmv --frames 1600 --screenshot after-quiet.png 2>quiet.txt
check "run past the end" test $? = 0
check "the end is told" grep -q "The movie has ended: the machine is yours." quiet.txt
printf '1520 mouse 60 80\n1530 mouse 40 40\n' >after.txt
cp disk.orig disk.st
run --play-movie run.tmv --frames 1600 --input-script after.txt --screenshot after-moved.png
check "the user's mouse after the end" bash -c "! cmp -s after-quiet.png after-moved.png"

# The floppy as the replay left it is not the one recorded: refused by name.
run --play-movie run.tmv --frames 10 2>changed.txt
check "changed floppy refused" test $? != 0
check "changed floppy named" grep -q "The disk image disk.st is not the one the movie recorded" changed.txt

finish_checks

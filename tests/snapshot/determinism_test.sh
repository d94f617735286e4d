#!/usr/bin/env bash
# A program run for 300 frames, and the same program run for 200 frames,
# saved, loaded by a new process and run for 100 more, end in snapshots that
# are equal byte for byte (CPU, chips, scheduler, RAM and preview picture),
# and so are their screenshots and their sound (the straight run's samples are
# the first part's followed by the resumed part's): at 50 Hz, at 60 Hz and on
# the monochrome monitor, also when the monochrome snapshot is resumed by a
# machine set to the colour monitor.
set -u
source "$(cd "$(dirname "$0")" && pwd)/../shell/check.sh"
tavro=$1
rom=$2
rom60=$3  # the same program switched to 60 Hz
tos=${4:-}        # the free TOS image (the TOS scenario is skipped without it)
blank_floppy=${5:-}  # the script that writes an empty floppy image
source "$(cd "$(dirname "$0")" && pwd)/snapshot_support.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"


# The samples of two WAV files one after the other.
samples() { tail -c +45 "$1"; }
joined() { samples "$1"; samples "$2"; }

# One machine and program: straight and resumed runs end alike. The resumed
# part may be started with other options (after --).
scenario() {  # scenario NAME ROM [OPTIONS...] [-- RESUME-OPTIONS...]
    local name=$1 image=$2
    shift 2
    local options=() resume=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
    if [ $# -gt 0 ]; then shift; resume=("$@"); else resume=("${options[@]}"); fi
    "$tavro" --headless --rom "$image" "${options[@]}" --frames 300 \
        --save-snapshot "$name-straight.Tavro" --screenshot "$name-straight.png" \
        --wav "$name-straight.wav"
    check "$name: straight run" test $? = 0
    "$tavro" --headless --rom "$image" "${options[@]}" --frames 200 \
        --save-snapshot "$name-first.Tavro" --wav "$name-first.wav"
    check "$name: first part" test $? = 0
    "$tavro" --headless --rom "$image" "${resume[@]}" --frames 100 \
        --load-snapshot "$name-first.Tavro" --save-snapshot "$name-resumed.Tavro" \
        --screenshot "$name-resumed.png" --wav "$name-resumed.wav"
    check "$name: resumed part" test $? = 0
    check "$name: same machine" cmp "$name-straight.Tavro" "$name-resumed.Tavro"
    check "$name: same picture" cmp "$name-straight.png" "$name-resumed.png"
    check "$name: same sound" cmp <(samples "$name-straight.wav") \
        <(joined "$name-first.wav" "$name-resumed.wav")
    check "$name: the program never crashed" test ! -e crashLog.txt
    check "$name: the runs differ from their start" \
        bash -c "! cmp -s $name-first.Tavro $name-straight.Tavro"
}

scenario 50hz "$rom"
# Snapshots taken in a 60 Hz frame and in a monochrome frame.
scenario 60hz "$rom60"
scenario mono "$rom" --monitor mono
# The snapshot brings its monitor: resumed on a machine set to colour, the
# monochrome run goes on as it would have.
scenario mono-on-colour "$rom" --monitor mono -- --monitor colour
check "mono-on-colour: same as the monochrome run" cmp mono-straight.Tavro mono-on-colour-resumed.Tavro

# The free TOS at real drive speed reading a floppy, with the mouse, its
# buttons and keys busy all along (never held across frame 350, where the
# run is split: the host's devices are not part of the machine). The
# resumed process gets the rest of the same input, its frames counted from
# its own start; once more resumed with fast-forward on, which may skip
# pictures but changes neither the machine nor the sound.
tos_input() {  # tos_input FIRST-FRAME: the script from that frame on, renumbered
    awk -v from="$1" 'BEGIN {
        print "0 utc 2030-01-02 03:04:06"
        for (f = 1; f < 850; f++) {
            if (f < from) continue
            g = f - from
            printf "%d mouse %d %d\n", g, (f * 7) % 23 - 11, (f * 5) % 17 - 8
            if (f % 50 == 10 || f % 50 == 15) printf "%d buttons 1 0\n", g
            if (f % 50 == 13 || f % 50 == 17) printf "%d buttons 0 0\n", g
            if (f % 50 == 30) printf "%d press 0x1E\n", g
            if (f % 50 == 33) printf "%d release 0x1E\n", g
            if (f % 50 == 40) printf "%d press 0x39\n", g
            if (f % 50 == 41) printf "%d release 0x39\n", g
        }
    }'
}
if [ -n "$tos" ] && [ -f "$tos" ]; then
    python3 "$blank_floppy" tos-disk.st
    cp tos-disk.st tos-disk.orig
    tos_input 0 >tos-all.txt
    tos_input 350 >tos-rest.txt
    tos_options=(--headless --rom "$tos" --machine ste --disk tos-disk.st --line-mode 0)
    "$tavro" "${tos_options[@]}" --input-script tos-all.txt --frames 850 \
        --save-snapshot tos-straight.Tavro --screenshot tos-straight.png --wav tos-straight.wav
    check "tos: straight run" test $? = 0
    cp tos-disk.orig tos-disk.st
    "$tavro" "${tos_options[@]}" --input-script tos-all.txt --frames 350 \
        --save-snapshot tos-first.Tavro --wav tos-first.wav
    check "tos: first part" test $? = 0
    for warp in "" --warp; do
        cp tos-disk.orig tos-disk.st
        "$tavro" "${tos_options[@]}" --input-script tos-rest.txt --frames 500 $warp \
            --load-snapshot tos-first.Tavro --save-snapshot "tos-resumed$warp.Tavro" \
            --screenshot "tos-resumed$warp.png" --wav "tos-resumed$warp.wav"
        check "tos$warp: resumed part" test $? = 0
        check "tos$warp: same machine" cmp <(without_preview tos-straight.Tavro) \
            <(without_preview "tos-resumed$warp.Tavro")
        check "tos$warp: same sound" cmp <(samples tos-straight.wav) \
            <(joined tos-first.wav "tos-resumed$warp.wav")
    done
    check "tos: same preview and picture" cmp tos-straight.Tavro tos-resumed.Tavro
    check "tos: same picture" cmp tos-straight.png tos-resumed.png
    without_preview tos-first.Tavro >tos-first.machine
    without_preview tos-straight.Tavro >tos-straight.machine
    check "tos: the run changed the machine" bash -c "! cmp -s tos-first.machine tos-straight.machine"
fi

# The free TOS desktop with keys and the mouse held across the save (Shift
# and the left button from frame 990 to 1020, a drag under way): 1,200 frames
# straight against 1,000, a snapshot and 200 in a new process, which holds
# them again at its start as a user resuming would. Machine, preview and
# screenshot are the same byte for byte, with and without fast-forward in
# either part: the keys the keyboard processor reported down are in the
# snapshot, and a picture skipped by fast-forward is drawn when taken.
held_input() {  # held_input FIRST-FRAME [HOLD-AGAIN]: the script from that frame on
    awk -v from="$1" -v again="${2:-}" 'BEGIN {
        print "0 utc 2030-01-02 03:04:06"
        if (again != "") { print "0 press 0x2A"; print "0 buttons 1 0" }
        for (f = 1; f < 1200; f++) {
            if (f < from) continue
            g = f - from
            if (f % 3 == 0) printf "%d mouse %d %d\n", g, (f * 7) % 23 - 11, (f * 5) % 17 - 8
            if (f % 50 == 20 && f < 900) printf "%d press 0x1E\n%d release 0x1E\n", g, g + 2
            if (f == 990) printf "%d press 0x2A\n", g
            if (f == 995) printf "%d buttons 1 0\n", g
            if (f == 1005) printf "%d press 0x30\n%d release 0x30\n", g, g + 1
            if (f == 1012) printf "%d buttons 0 0\n", g
            if (f == 1020) printf "%d release 0x2A\n", g
            if (f == 1040) printf "%d buttons 1 0\n%d buttons 0 0\n", g, g + 1
        }
    }'
}
if [ -n "$tos" ] && [ -f "$tos" ]; then
    held_input 0 >held-all.txt
    held_input 1000 again >held-rest.txt
    held_input 1000 >held-let-go.txt
    held_options=(--headless --rom "$tos" --machine ste)
    for warp in "" --warp; do
        "$tavro" "${held_options[@]}" --input-script held-all.txt --frames 1200 $warp \
            --save-snapshot "held-straight$warp.Tavro" --screenshot "held-straight$warp.png"
        check "held$warp: straight run" test $? = 0
    done
    "$tavro" "${held_options[@]}" --input-script held-all.txt --frames 1000 \
        --save-snapshot held-first.Tavro
    check "held: first part" test $? = 0
    none_down=$(printf '%032d' 0)
    check "held: Shift is down at the save" test "$(keys_down held-first.Tavro)" != "$none_down"
    for warp in "" --warp; do
        "$tavro" "${held_options[@]}" --input-script held-rest.txt --frames 200 $warp \
            --load-snapshot held-first.Tavro --save-snapshot "held-resumed$warp.Tavro" \
            --screenshot "held-resumed$warp.png"
        check "held$warp: resumed part" test $? = 0
        check "held$warp: same machine and preview" cmp held-straight.Tavro "held-resumed$warp.Tavro"
        check "held$warp: same screenshot" cmp held-straight.png "held-resumed$warp.png"
    done
    # Fast-forward skips pictures but not the last one.
    check "held: fast-forward gives the same snapshot" cmp held-straight.Tavro held-straight--warp.Tavro
    check "held: fast-forward gives the same screenshot" cmp held-straight.png held-straight--warp.png
    # Resumed with nothing held, the keys are let go at once: none stays down.
    "$tavro" "${held_options[@]}" --input-script held-let-go.txt --frames 200 \
        --load-snapshot held-first.Tavro --save-snapshot held-let-go.Tavro
    check "held, let go: resumed part" test $? = 0
    check "held, let go: no key stays down" test "$(keys_down held-let-go.Tavro)" = "$none_down"
    without_preview held-first.Tavro >held-first.machine
    without_preview held-straight.Tavro >held-straight.machine
    check "held: the run changed the machine" bash -c "! cmp -s held-first.machine held-straight.machine"
fi

"$tavro" --headless --rom "$rom" --frames 1 --load-snapshot missing.Tavro 2>err.txt
check "missing snapshot exits non-zero" test $? != 0
check "missing snapshot says so" grep -q "could not be loaded" err.txt

finish_checks

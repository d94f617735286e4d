#!/usr/bin/env bash
# A program run for 300 frames, and the same program run for 200 frames,
# saved, loaded by a new process and run for 100 more, end in snapshots that
# are equal byte for byte (CPU, chips, scheduler, RAM and preview picture),
# and so are their screenshots and their sound (the straight run's samples are
# the first part's followed by the resumed part's): at 50 Hz, at 60 Hz and on
# the monochrome monitor, also when the monochrome snapshot is resumed by a
# machine set to the colour monitor.
set -u
tavro=$1
rom=$2
rom60=$3  # the same program switched to 60 Hz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
passes=0
check() {
    local name=$1
    shift
    if "$@"; then passes=$((passes + 1)); else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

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

"$tavro" --headless --rom "$rom" --frames 1 --load-snapshot missing.Tavro 2>err.txt
check "missing snapshot exits non-zero" test $? != 0
check "missing snapshot says so" grep -q "could not be loaded" err.txt

echo "$passes passed, $failures failed"
test "$failures" = 0

#!/usr/bin/env bash
# A program run for 300 frames, and the same program run for 200 frames,
# saved, loaded by a new process and run for 100 more, end in snapshots that
# are equal byte for byte (CPU, chips, scheduler, RAM and preview picture),
# and so are their screenshots: at 50 Hz, at 60 Hz and on the monochrome
# monitor.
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

# One machine and program: straight and resumed runs end alike.
scenario() {  # scenario NAME ROM [OPTIONS...]
    local name=$1 image=$2
    shift 2
    "$tavro" --headless --rom "$image" "$@" --frames 300 --save-snapshot "$name-straight.Tavro" \
        --screenshot "$name-straight.png"
    check "$name: straight run" test $? = 0
    "$tavro" --headless --rom "$image" "$@" --frames 200 --save-snapshot "$name-first.Tavro"
    check "$name: first part" test $? = 0
    "$tavro" --headless --rom "$image" "$@" --frames 100 --load-snapshot "$name-first.Tavro" \
        --save-snapshot "$name-resumed.Tavro" --screenshot "$name-resumed.png"
    check "$name: resumed part" test $? = 0
    check "$name: same machine" cmp "$name-straight.Tavro" "$name-resumed.Tavro"
    check "$name: same picture" cmp "$name-straight.png" "$name-resumed.png"
    check "$name: the program never crashed" test ! -e crashLog.txt
    check "$name: the runs differ from their start" \
        bash -c "! cmp -s $name-first.Tavro $name-straight.Tavro"
}

scenario 50hz "$rom"
# Snapshots taken in a 60 Hz frame and in a monochrome frame.
scenario 60hz "$rom60"
scenario mono "$rom" --monitor mono

"$tavro" --headless --rom "$rom" --frames 1 --load-snapshot missing.Tavro 2>err.txt
check "missing snapshot exits non-zero" test $? != 0
check "missing snapshot says so" grep -q "could not be loaded" err.txt

echo "$passes passed, $failures failed"
test "$failures" = 0

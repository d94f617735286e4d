#!/usr/bin/env bash
# A program run for 300 frames, and the same program run for 200 frames,
# saved, loaded by a new process and run for 100 more, end in snapshots that
# are equal byte for byte (CPU, chips, scheduler, RAM and preview picture),
# and so are their screenshots.
set -u
tavro=$1
rom=$2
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

"$tavro" --headless --rom "$rom" --frames 300 --save-snapshot straight.Tavro --screenshot straight.png
check "straight run" test $? = 0
"$tavro" --headless --rom "$rom" --frames 200 --save-snapshot first.Tavro
check "first part" test $? = 0
"$tavro" --headless --rom "$rom" --frames 100 --load-snapshot first.Tavro --save-snapshot resumed.Tavro \
    --screenshot resumed.png
check "resumed part" test $? = 0
check "same machine" cmp straight.Tavro resumed.Tavro
check "same picture" cmp straight.png resumed.png
check "the program never crashed" test ! -e crashLog.txt
check "the runs differ from their start" bash -c '! cmp -s first.Tavro straight.Tavro'

"$tavro" --headless --rom "$rom" --frames 1 --load-snapshot missing.Tavro 2>err.txt
check "missing snapshot exits non-zero" test $? != 0
check "missing snapshot says so" grep -q "could not be loaded" err.txt

echo "$passes passed, $failures failed"
test "$failures" = 0

#!/usr/bin/env bash
# The web build's machine under Node against the native program: the free TOS
# boots to the golden desktop, both save the same snapshot bytes, and each
# loads the other's snapshot and runs on to the same machine.
# Usage: node_test.sh NATIVE_TAVRO TAVRO_NODE_JS GOLDEN_DESKTOP_PNG FREE_TOS
set -u
source "$(dirname "$0")/../shell/check.sh"
native=$(realpath "$1")
wasm=$(realpath "$2")
golden=$(realpath "$3")
freetos=$(realpath "$4")
command -v compare >/dev/null || { echo "compare (package imagemagick) is missing"; exit 77; }
export NODE_OPTIONS=--no-experimental-fetch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
same_picture() { test "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0; }
# run KIND NAME ARGS...: one headless run in its own folder with its own home.
run() {
    local kind=$1 name=$2
    shift 2
    mkdir -p "$work/$name/home"
    if [ "$kind" = native ]; then
        (cd "$work/$name" && "$native" --headless --home home --rom "$freetos" "$@")
    else
        (cd "$work/$name" && node "$wasm" --headless --home home --rom "$freetos" "$@")
    fi
}
# The machine's clock is fixed, so runs at different times give the same machine.
echo "0 utc 2026-12-15 03:00:31" >"$work/clock.txt"
desktop=(--frames 500 --fast-disk --line-mode 0 --input-script "$work/clock.txt")

run native n "${desktop[@]}" --screenshot desk.png --save-snapshot desk.Tavro 2>"$work/n.err"
check "native run" test $? = 0
run wasm w "${desktop[@]}" --screenshot desk.png --save-snapshot desk.Tavro 2>"$work/w.err"
check "wasm run exits 0" test $? = 0
check "wasm run says nothing" test ! -s "$work/w.err"
check "wasm: the golden desktop" same_picture "$work/w/desk.png" "$golden"
check "wasm and native snapshots identical" cmp -s "$work/w/desk.Tavro" "$work/n/desk.Tavro"

# Each side loads the other's snapshot, moves the mouse and runs on.
printf '%s\n' "0 utc 2026-12-15 03:01:00" "5 mouse 20 10" "10 mouse 20 10" "20 buttons 1 0" "24 buttons 0 0" >"$work/input.txt"
on=(--frames 100 --fast-disk --line-mode 0 --input-script "$work/input.txt")
run native nw "${on[@]}" --load-snapshot "$work/w/desk.Tavro" --save-snapshot on.Tavro \
    --screenshot on.png 2>/dev/null
check "native loads the wasm snapshot" test $? = 0
run wasm wn "${on[@]}" --load-snapshot "$work/n/desk.Tavro" --save-snapshot on.Tavro \
    --screenshot on.png 2>/dev/null
check "wasm loads the native snapshot" test $? = 0
check "both ran on to the same machine" cmp -s "$work/nw/on.Tavro" "$work/wn/on.Tavro"
check "and the same picture" same_picture "$work/nw/on.png" "$work/wn/on.png"
check "the picture moved on from the desktop" \
    bash -c "! compare -metric AE '$work/nw/on.png' '$golden' null: >/dev/null 2>&1"
finish_checks

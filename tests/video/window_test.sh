#!/usr/bin/env bash
# The program in a real SDL window under a virtual X server: the built-in
# boot ROM runs 200 frames with a fixed clock, and the picture read back from
# the window equals, pixel for pixel, the one the headless display keeps.
# On a 24-bit screen the texture path is forced (the desktop is not RGB565);
# on a 16-bit screen the CPU path runs, and with --texture the texture path.
set -u
tavro=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
"$tavro" --write-boot-rom TavroDefault.ROM
# No fullscreen question at start-up.
printf '[Graphics]\nbAskFullscreen=0\n' >Tavro.ini
echo "0 utc 2026-12-15 03:00:31" >clock.txt
common=(--frames 200 --input-script clock.txt --line-mode 0)
"$tavro" --headless "${common[@]}" --screenshot headless.png || { echo "FAILED: headless run"; exit 1; }

window() {  # window NAME DEPTH [OPTIONS...]
    local name=$1 depth=$2
    shift 2
    # In a sanitizer build the X, D-Bus and software GL libraries leave
    # allocations of their own at exit; leak reports are for the headless run.
    # Each window starts from the reset, not from the previous run's machine.
    rm -f MemoryShot/DefaultSnapshot.Tavro
    timeout 300 xvfb-run -a -s "-screen 0 1024x768x$depth" \
        env LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy TAVRO_BATCH_MESSAGES=1 ASAN_OPTIONS=detect_leaks=0 \
        "$tavro" --run "${common[@]}" "$@" --screenshot "$name.png" >"$name.log" 2>&1
    local rc=$?
    if [ $rc != 0 ] || [ ! -s "$name.png" ]; then
        echo "FAILED: $name (exit $rc)"
        cat "$name.log"
        failures=$((failures + 1))
        return
    fi
    local differ
    differ=$(compare -metric AE "$name.png" headless.png null: 2>&1)
    if [ "$differ" != 0 ]; then
        echo "FAILED: $name differs from the headless picture in $differ pixels"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

window texture-24bit 24
window cpu-16bit 16
window texture-16bit 16 --texture
test "$failures" = 0

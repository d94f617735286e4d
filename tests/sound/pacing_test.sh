#!/usr/bin/env bash
# A windowed run is paced to real time by its sound writes: under Xvfb with
# SDL's dummy audio driver (which plays in real time), the program holds 50
# frames per second over 10 seconds and uses less than a quarter of a core
# (more in proportion at a higher frame rate).
# Without any sound device it paces itself by the clock at 50.05 frames per
# second. On the monochrome monitor both hold its 71.48 frames per second.
# Start-up is taken out by running a short and a long run.
# Usage: pacing_test.sh TAVRO
set -u
tavro=$1
command -v xvfb-run >/dev/null || { echo "xvfb-run (package xvfb) is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tavro" --write-boot-rom TavroDefault.ROM
printf '[Graphics]\nbAskFullscreen=0\n' >Tavro.ini  # no fullscreen question

# Runs the program in a window for N frames; prints "wall cpu" in seconds.
run() {  # run AUDIO_DRIVER FRAMES [OPTIONS...]
    xvfb-run -a -s "-screen 0 1024x768x24" python3 - "$tavro" "$@" <<'PY'
import os, resource, subprocess, sys, time
tavro, driver, frames = sys.argv[1:4]
env = dict(os.environ, SDL_AUDIODRIVER=driver, TAVRO_BATCH_MESSAGES="1")
start = time.monotonic()
subprocess.run([tavro, "--run", "--frames", frames] + sys.argv[4:], env=env, check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f" % (wall, usage.ru_utime + usage.ru_stime))
PY
}

failures=0
measure() {  # measure NAME AUDIO_DRIVER FRAMES MIN_FPS MAX_FPS [OPTIONS...]
    local name=$1 driver=$2 frames=$3
    read -r w0 c0 < <(run "$driver" 50 "${@:6}") || return
    read -r w1 c1 < <(run "$driver" $((50 + frames)) "${@:6}") || return
    python3 - "$name" "$frames" "$w0" "$c0" "$w1" "$c1" "$4" "$5" <<'PY'
import sys
name, frames = sys.argv[1], int(sys.argv[2])
w0, c0, w1, c1, low, high = map(float, sys.argv[3:])
fps = frames / (w1 - w0)
core = (c1 - c0) / (w1 - w0)
print("%s: %d frames in %.2f s = %.2f frames per second, %.1f %% of one core"
      % (name, frames, w1 - w0, fps, 100 * core))
# A quarter of a core at 50 frames per second; faster frame rates do
# proportionally more work.
ok = low <= fps <= high and core < 0.25 * max(1.0, low / 49)
print("ok" if ok else "FAILED")
sys.exit(0 if ok else 1)
PY
}

measure "dummy audio device" dummy 500 49 51.5 || failures=$((failures + 1))
measure "no audio device" no-such-driver 250 49 51 || failures=$((failures + 1))
measure "monochrome, dummy audio device" dummy 700 70 74 --monitor mono ||
    failures=$((failures + 1))
measure "monochrome, no audio device" no-such-driver 350 70 73 --monitor mono ||
    failures=$((failures + 1))
test "$failures" = 0

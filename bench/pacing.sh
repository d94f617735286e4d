#!/usr/bin/env bash
# Real-time pacing of a windowed run, measured (a benchmark, not a test: the
# figures depend on what else the machine is doing; the pacing decisions are
# tested on a clock the test controls, in sound_output). Under Xvfb with
# SDL's dummy audio driver (which plays in real time) the program should hold
# 50 frames per second and use a small part of a core; without any sound
# device it paces itself by the clock at 50.05 frames per second; on the
# monochrome monitor both should hold its 71.48 frames per second. Start-up is
# taken out by running a short and a long run. Prints one line per case,
# marked "outside" when the rate or the load is not what it should be.
# Usage: bench/pacing.sh build/tavro
set -u
tavro=$(realpath "$1")
command -v xvfb-run >/dev/null || { echo "xvfb-run (package xvfb) is missing"; exit 1; }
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
print("ok" if ok else "outside")
PY
}

measure "dummy audio device" dummy 500 49 51.5
measure "no audio device" no-such-driver 250 49 51
measure "monochrome, dummy audio device" dummy 700 70 74 --monitor mono
measure "monochrome, no audio device" no-such-driver 350 70 73 --monitor mono

#!/usr/bin/env bash
# The CPU share of the windowed program standing on its menu with the machine
# paused: started under Xvfb (software OpenGL), left alone for a few seconds,
# then its user + system time over SECONDS of wall time, as a percentage of
# one core. Usage: menu_cpu.sh TAVRO [SECONDS] [ROM]
set -u
tavro=$(realpath "$1")
seconds=${2:-10}
rom=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tavro" --write-boot-rom TavroDefault.ROM
printf '[Graphics]\nbAskFullscreen=0\nbConfirmQuit=0\n' >Tavro.ini
cat >session.sh <<'SESSION'
set -u
tavro=$1 seconds=$2 rom=$3
args=()
[ -n "$rom" ] && args=(--rom "$rom")
LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy TAVRO_BATCH_MESSAGES=1 "$tavro" "${args[@]}" >run.log 2>&1 &
pid=$!
sleep 4
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "menu paused: %.1f %% of a core over %d s\n", 100 * t / hz / s, s }'
kill $pid
wait $pid 2>/dev/null
SESSION
xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$seconds" "$rom"

#!/usr/bin/env bash
# Fast-forward in the window: Num Lock held for two seconds runs at least five
# times as many frames as real time gives (50 a second), and the sound queue
# never holds more than its 8192 bytes. Frames outside the hold are paced, so
# they count at most 50 a second of the rest of the run.
# Usage: fast_forward_test.sh TAVRO
set -u
tavro=$1
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
window_test_begin "$tavro" xvfb-run xdotool

cat >session.sh <<'SESSION'
set -u
. "$2"
tavro=$1
start=$(date +%s.%N)
start_tavro "$tavro" run.log -- --run --profile
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool windowfocus "$window" 2>/dev/null
xdotool keydown Num_Lock; sleep 2; xdotool keyup Num_Lock
kill $pid
wait $pid
end=$(date +%s.%N)
echo "$start $end" >times.txt
SESSION
timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$support"

line=$(grep "^Frames run:" run.log)
[ -n "$line" ] || { echo "FAILED: no frame count"; cat run.log; exit 1; }
frames=$(echo "$line" | sed 's/Frames run: \([0-9]*\);.*/\1/')
queued=$(echo "$line" | sed 's/.*at most \(-\?[0-9]*\) bytes.*/\1/')
read -r start end <times.txt
# Frames the hold must account for: all, less 50 a second of the rest.
held=$(awk -v f="$frames" -v s="$start" -v e="$end" 'BEGIN { r = e - s - 2; if (r < 0) r = 0; printf "%d", f - 50 * r }')
echo "$line (run $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s, at least $held frames in the hold)"
failed=0
[ "$held" -ge 500 ] || { echo "FAILED: $held frames in two seconds held, want 500"; failed=1; }
[ "$queued" -le 8192 ] || { echo "FAILED: the sound queue held $queued bytes"; failed=1; }
exit $failed

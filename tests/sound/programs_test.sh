#!/usr/bin/env bash
# Assembled programs played through the runner's --wav: a tone on the sound
# chip's channel A and an STE DMA sound square wave. The recordings are read
# by a standard reader (soxi) and their pitch and level measured.
# The tone again with the machine switched to 60 Hz frames, and on the
# monochrome monitor: the same pitch from fewer samples a frame.
# Usage: programs_test.sh TAVRO TONE_ROM TONE_PERIOD DMA_ROM DMA_SQUARE_SAMPLES TONE_60HZ_ROM
set -u
tavro=$1 tone_rom=$2 tone_period=$3 dma_rom=$4 dma_square=$5 tone60_rom=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then echo "ok: $name"; else echo "FAILED: $name"; failures=$((failures + 1)); fi
}

# Pitch from rising zero crossings (interpolated) and the peak level over the
# recording after its first 10 frames. Prints "frequency peak".
measure() {
    python3 - "$1" <<'PY'
import struct, sys, wave
w = wave.open(sys.argv[1], "rb")
assert w.getnchannels() == 1 and w.getsampwidth() == 2 and w.getframerate() == 44100
data = w.readframes(w.getnframes())
s = struct.unpack("<%dh" % (len(data) // 2), data)[881 * 10:]
crossings = [i - 1 + s[i - 1] / (s[i - 1] - s[i])
             for i in range(1, len(s)) if s[i - 1] < 0 <= s[i]]
frequency = (len(crossings) - 1) / ((crossings[-1] - crossings[0]) / 44100.0)
print("%.3f %d" % (frequency, max(abs(v) for v in s)))
PY
}

near() {  # near VALUE EXPECTED TOLERANCE
    python3 -c "import sys; sys.exit(0 if abs($1 - $2) <= $3 else 1)"
}

cd "$work"
"$tavro" --headless --frames 150 --rom "$tone_rom" --wav tone.wav
check "tone run exits 0" test $? = 0
check "tone recording read by soxi" test "$(soxi -s tone.wav 2>/dev/null)" = $((150 * 881))
check "tone recording is 44.1 kHz mono 16-bit" \
    test "$(soxi -r tone.wav):$(soxi -c tone.wav):$(soxi -b tone.wav)" = "44100:1:16"
read -r f peak < <(measure tone.wav)
want=$(python3 -c "print(2000000 / (16 * $tone_period))")
echo "tone: measured $f Hz (registers ask $want Hz), peak $peak"
check "tone pitch within 0.1 %" near "$f" "$want" "$want * 0.001"
# Volume 15 is 32767 / 3 = 10922 from low to high, centred: +-5461.
check "tone level" near "$peak" 5461 2

# Samples of 150 frames: the first FIRST at 50 Hz (881 each), the rest of
# CYCLES each at 44,100 samples a second of the 8,021,247 Hz clock, the
# fractions carried from frame to frame.
frame_samples() {  # frame_samples FIRST CYCLES
    python3 -c "print(881 * $1 + (150 - $1) * $2 * 44100 // 8021247)"
}
# The 60 Hz program switches in its first frame; the monochrome monitor's
# frames start at power-on.
for frame in "60hz:$tone60_rom:1:133604:" "mono:$tone_rom:0:112224:--monitor mono"; do
    IFS=: read -r name rom first cycles option <<<"$frame"
    # shellcheck disable=SC2086
    "$tavro" --headless --frames 150 --rom "$rom" $option --wav "tone-$name.wav"
    check "tone $name run exits 0" test $? = 0
    check "tone $name samples follow the frame length" \
        test "$(soxi -s "tone-$name.wav" 2>/dev/null)" = "$(frame_samples "$first" "$cycles")"
    read -r f peak < <(measure "tone-$name.wav")
    echo "tone $name: measured $f Hz (registers ask $want Hz), peak $peak"
    check "tone $name pitch within 0.1 %" near "$f" "$want" "$want * 0.001"
done

"$tavro" --headless --machine ste --frames 150 --rom "$dma_rom" --wav dma.wav
check "DMA run exits 0" test $? = 0
check "DMA recording read by soxi" test "$(soxi -s dma.wav 2>/dev/null)" = $((150 * 881))
read -r f peak < <(measure dma.wav)
# 320 cycles a sample: 500 whole sample periods in each frame of 881 outputs
# (the period restarts with every frame).
want=$(python3 -c "print(160256 // 320 * 44100 / 881 / $dma_square)")
echo "DMA: measured $f Hz (registers ask $want Hz), peak $peak"
check "DMA pitch within 0.1 %" near "$f" "$want" "$want * 0.001"
check "DMA level (100 x 128)" near "$peak" 12800 2

echo "$failures failed"
test "$failures" = 0

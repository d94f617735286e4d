#!/usr/bin/env bash
# Video recording of headless runs, read back by FFmpeg's own tools: 300
# frames of the 50 Hz machine make 6.00 s of H.264 at 50 frames a second
# with an AAC sound track; the lossless mode's decoded frames equal the
# screenshots of the same frames; a file that cannot be made fails the run
# with the reason and leaves nothing behind. Nothing is written in the
# current folder.
# Usage: video_test.sh TAVRO
set -u
source "$(dirname "$0")/../shell/check.sh"
tavro=$1
for tool in ffprobe ffmpeg compare; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cwd" "$work/home"
cd "$work/cwd"
run() { "$tavro" --headless --home "$work/home" "$@"; }
probe() { ffprobe -v error -of default=noprint_wrappers=1 "$@"; }

run --frames 300 --record-video "$work/run.mp4" 2>"$work/err.txt"
check "mp4: the run succeeds" test $? = 0
check "mp4: nothing said" test ! -s "$work/err.txt"
check "mp4: 6.00 s" test "$(probe -show_entries format=duration "$work/run.mp4")" = "duration=6.000000"
check "mp4: H.264 at 50 frames a second, 300 frames" test \
    "$(probe -select_streams v -show_entries stream=codec_name,avg_frame_rate,nb_frames "$work/run.mp4" | tr '\n' ' ')" \
    = "codec_name=h264 avg_frame_rate=50/1 nb_frames=300 "
check "mp4: an AAC sound track at 44,100 Hz" test \
    "$(probe -select_streams a -show_entries stream=codec_name,sample_rate "$work/run.mp4" | tr '\n' ' ')" \
    = "codec_name=aac sample_rate=44100 "
check "mp4: the sound lasts the video's time" \
    test "$(probe -select_streams a -show_entries stream=duration "$work/run.mp4")" = "duration=6.000000"

# Lossless: frames 150 and 299 decoded equal the screenshots of those frames
# (runs of 6 and 300 frames of the same machine).
run --frames 300 --record-video "$work/exact.mkv" --video-lossless 2>/dev/null
check "lossless: the run succeeds" test $? = 0
for n in 5 299; do
    run --frames $((n + 1)) --screenshot "$work/shot$n.png" 2>/dev/null
    ffmpeg -v error -y -i "$work/exact.mkv" -vf "select=eq(n\,$n)" -frames:v 1 "$work/frame$n.png"
    check "lossless: frame $n decoded" test -s "$work/frame$n.png"
    check "lossless: frame $n equals its screenshot" \
        test "$(compare -metric AE "$work/frame$n.png" "$work/shot$n.png" null: 2>&1)" = 0
done
check "lossless: frames differ over the run" \
    test "$(compare -metric AE "$work/frame5.png" "$work/frame299.png" null: 2>&1)" != 0

# A file that cannot be made: the reason, a failed run, no leftovers.
run --frames 10 --record-video "$work/missing/run.mp4" 2>"$work/err.txt"
check "no folder: the run fails" test $? = 1
check "no folder: the reason" grep -q "The video $work/missing/run.mp4 cannot be recorded" \
    "$work/err.txt"
run --frames 10 --record-video "$work/run.xyz" 2>"$work/err.txt"
check "unknown type: the run fails" test $? = 1
check "unknown type: the reason" grep -q "no known video format" "$work/err.txt"
check "unknown type: no file" test ! -e "$work/run.xyz" -a ! -e "$work/run.xyz.part"

check "nothing in the current folder" test -z "$(ls -A)"
finish_checks

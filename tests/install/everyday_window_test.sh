#!/usr/bin/env bash
# The installed program as a new user meets it, in a real window (Xvfb with
# a 1366 x 768 screen, xdotool), started from an empty folder with its files
# in XDG_DATA_HOME: full screen (the question answered Yes) takes the whole
# unusual screen, the menu pages scaled to it (the clicks land where the
# controls are drawn); Print Screen saves a PNG into shot/; the snapshot
# page's Record movie and Record video save into movies/, its sound
# recorder into sound/; --record-video writes its file; nothing lands in the
# current folder. Bad files on the command line (a disk that is no image, a
# TOS that is none) are message boxes while the window runs on, and the
# settings file and the disk in drive A stay byte for byte as they were.
# Usage: everyday_window_test.sh BUILD_DIR
set -u
source "$(dirname "$0")/../shell/check.sh"
support=$(cd "$(dirname "$0")/../shell" && pwd)/window_support.sh
build=$(realpath "$1")
for tool in xvfb-run xdotool identify import convert; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
[ -n "${TAVRO_KEEP_WORK:-}" ] && echo "work folder: $work" || trap 'rm -rf "$work"' EXIT
cd "$work"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >install.log 2>&1
check "install succeeds" test $? = 0
tavro=$work/root/usr/bin/tavro
home=$work/xdg/tavro
mkdir cwd xdg

cat >first.sh <<'SESSION'
set -u
source "$2"
cd cwd
start_tavro "$1" ../first.log XDG_DATA_HOME="$3/xdg" -- --run
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
xdotool getwindowgeometry "$window" | grep Geometry >../geometry.txt
# The pages are laid out for 800 x 600: on the 1366 x 768 screen they are
# scaled by 768 / 600 and centred (133 page pixels to their left).
click() {
    read -r x y <<<"$(awk -v x="$1" -v y="$2" 'BEGIN { s = 768 / 600; ox = int((1366 / s - 800) / 2); printf "%d %d", (x + ox) * s, y * s }')"
    xdotool mousemove --window "$window" "$x" "$y" click 1
    sleep 1
}
key() { xdotool windowfocus "$window" 2>/dev/null; xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; sleep 1; }
sleep 3
key Print
import -window root ../notice.png
key F12
click 196 20   # Snapshots
import -window root ../page.png
click 97 533   # Record movie: the file dialog, in movies/
click 308 444  # File name
xdotool type --delay 50 first.tmv
sleep 1
import -window root ../dialog.png
click 178 484  # Open
click 440 533  # Record video
click 97 423   # Start Recording (the sound)
click 273 20   # Run
sleep 3
key F12
click 440 533  # Stop video
click 97 423   # Stop Recording
click 97 533   # Stop movie
click 342 20   # Quit (the question answered Yes)
wait_tavro ../first-exit.txt 200
SESSION
timeout 120 xvfb-run -a -s "-screen 0 1366x768x24" bash first.sh "$tavro" "$support" "$work"
check "first run ends normally" grep -qx "exit 0" first-exit.txt
check "full screen takes the whole 1366 x 768 screen" grep -q "Geometry: 1366x768" geometry.txt
check "Print Screen: an 800 x 600 PNG in shot/" \
    test "$(identify -format '%m %wx%h' "$home/shot/Tavro_000.png" 2>/dev/null)" = "PNG 800x600"
# The notice naming it, over the picture's top left (scaled by 768 / 600
# from x 171): white text on a dark box, whatever the picture there.
count() { convert notice.png -crop 360x20+181+8 +repage "$@" -format '%[fx:round(mean*w*h)]' info: 2>/dev/null; }
check "Print Screen: a notice over the picture" \
    bash -c "[ $(count -colorspace gray -threshold 95%) -ge 25 ] && [ $(count -threshold 35% -negate) -ge 1500 ]"
check "Record video: a file in movies/" test -s "$home/movies/Tavro_000.mp4"
check "Record movie: the dialog starts in movies/" test -s "$home/movies/first.tmv"
check "Start Recording: a sound file in sound/" \
    test "$(find "$home/sound" -name 'song_000.wav' -size +10k 2>/dev/null)" != ""
# The menu bar's unlit button plates, scaled: page x 16 to 440, 24 page
# pixels high (x 191, 542 x 31 on the screen; unscaled it would be x 16,
# 424 x 24).
read -r w h x _ <<<"$(convert page.png -crop 1366x60+0+0 +repage -fill black \
    +opaque "srgb(38,38,64)" -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+')"
check "the menu bar scaled and centred" \
    bash -c "[ ${x:-0} -ge 186 ] && [ ${x:-0} -le 196 ] && [ ${w:-0} -ge 530 ] && [ ${w:-0} -le 555 ] && [ ${h:-0} -ge 29 ] && [ ${h:-0} -le 33 ]"
check "no temporary files left" test -z "$(find "$home" "$work" -name '*.part' -o -name '*.tmp')"
check "nothing in the current folder" test -z "$(ls -A cwd)"
if command -v ffprobe >/dev/null; then
    check "Record video: a picture and a sound stream" test "$(ffprobe -v error \
        -show_entries stream=codec_type -of csv=p=0 "$home/movies/Tavro_000.mp4" | sort | tr '\n' ' ')" \
        = "audio video "
fi

# Bad files: a window, a message, the settings untouched, a good disk in
# drive A left there.
head -c 737280 /dev/zero >good.st
cp good.st good-before.st
printf '[Graphics]\nbAskFullscreen=0\nbFullscreen=0\nbConfirmQuit=0\n' >"$home/Tavro.ini"
head -c 1000 /dev/urandom >cwd/junk.st
printf 'notes\n' >cwd/notes.txt
cat >bad.sh <<'SESSION'
set -u
source "$2"
cd cwd
for file in junk.st notes.txt; do
    start_tavro "$1" "../bad-$file.log" XDG_DATA_HOME="$3/xdg" -- "$file"
    sleep 2
    if [ -n "$window" ] && kill -0 $pid 2>/dev/null; then echo running >"../bad-$file.state"; fi
    kill $pid
    wait $pid
done
SESSION
# Two ordinary runs first: one recording a video with the good disk in drive
# A, one resuming it; then the settings file is as the program writes it.
timeout 60 xvfb-run -a -s "-screen 0 1366x768x24" bash -c "source '$support'; cd cwd; \
    start_tavro '$tavro' ../plain.log XDG_DATA_HOME='$work/xdg' -- --run --record-video '$work/run.mp4' '$work/good.st'; \
    sleep 2; kill \$pid; wait \$pid; \
    start_tavro '$tavro' ../plain2.log XDG_DATA_HOME='$work/xdg' -- --run; \
    sleep 2; kill \$pid; wait \$pid"
check "--record-video: its file" test -s run.mp4
cp "$home/Tavro.ini" before.ini
timeout 90 xvfb-run -a -s "-screen 0 1366x768x24" bash bad.sh "$tavro" "$support" "$work"
check "disk that is no image: the window runs on" test -f bad-junk.st.state
check "disk that is no image: message box" \
    grep -q "^\[Disk Error\] The disk image junk.st cannot be read.$" bad-junk.st.log
check "TOS that is none: the window runs on" test -f bad-notes.txt.state
check "TOS that is none: message box saying why" \
    grep -q "^\[Can't run...\] The TOS image notes.txt cannot be used: it is " bad-notes.txt.log
check "settings byte for byte as before" cmp -s before.ini "$home/Tavro.ini"
check "the good disk still in drive A" grep -qx "DriveA=$work/good.st" "$home/Tavro.ini"
check "the good disk's bytes as before" cmp -s good-before.st good.st

finish_checks

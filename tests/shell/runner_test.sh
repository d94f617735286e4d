#!/usr/bin/env bash
# The program as a user starts it headless: the built-in boot ROM installed
# as the default TOS of a portable folder runs 500 frames without a crash log;
# bad ROM files are refused with the system's message and a reason.
set -u
tavro=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() {  # check NAME CONDITION...
    local name=$1
    shift
    if "$@"; then
        passes=$((passes + 1))
    else
        echo "FAILED: $name"
        failures=$((failures + 1))
    fi
}

cd "$work"
"$tavro" --write-boot-rom TavroDefault.ROM
: >Tavro.ini  # this folder is the program's home
check "boot ROM written" test -s TavroDefault.ROM
check "boot ROM is 192 KB" test "$(stat -c %s TavroDefault.ROM)" = 196608

"$tavro" --headless --frames 500 >out.txt 2>err.txt
check "500 frames exit 0" test $? = 0
check "no crash log" test ! -e crashLog.txt

# The RAM written at exit: as large as the RAM chosen, holding what the boot
# ROM left there; a folder that cannot take the file fails the run.
"$tavro" --headless --frames 50 --ram 1m --dump-memory mem.bin 2>err.txt
check "memory dump exits 0" test $? = 0
check "memory dump is 1 MB" test "$(stat -c %s mem.bin)" = 1048576
check "memory dump holds data" test -n "$(tr -d '\000' <mem.bin | head -c 1)"
"$tavro" --headless --frames 5 --dump-memory missing/mem.bin 2>err.txt
check "memory dump to a missing folder fails" test $? != 0
check "memory dump failure message" grep -q "could not be written" err.txt
check "no temporary left" test ! -e missing/mem.bin.tmp

mkdir other
"$tavro" --headless --frames 5 --home other 2>err.txt
check "no ROM in home: the free TOS" test $? = 0
check "no ROM in home: no message" test ! -s err.txt
check "no ROM in home: boot ROM offered" test -s other/TavroBoot.ROM
"$tavro" --headless --frames 5 --home missing-folder 2>err.txt
check "missing home exits non-zero" test $? != 0
check "missing home message" grep -q "The home folder missing-folder does not exist." err.txt
check "missing home not created" test ! -e missing-folder

"$tavro" --headless --frames 5 --rom missing.img 2>err.txt
check "missing ROM exits non-zero" test $? != 0
check "missing ROM message" grep -q "Please select a TOS ROM in the options." err.txt
check "missing ROM reason" grep -q "does not exist" err.txt

head -c 300000 /dev/zero >big.img
"$tavro" --headless --frames 5 --rom big.img 2>err.txt
check "oversized ROM exits non-zero" test $? != 0
check "oversized ROM reason" grep -q "larger than" err.txt

# 1,000 random bytes are no TOS image.
head -c 1000 /dev/urandom >random.img
printf '\x00' | dd of=random.img bs=1 count=1 conv=notrunc 2>/dev/null  # never a TOS start
"$tavro" --headless --frames 10 --rom random.img 2>err.txt
check "random ROM exits non-zero" test $? != 0
check "random ROM reason" grep -q "not a TOS image" err.txt
check "random ROM no crash log" test ! -e crashLog.txt

# A window that cannot open: its message, a non-zero exit, and the shutdown
# steps taken all the same (the settings file written in full).
mkdir nowindow
cp TavroDefault.ROM nowindow/
printf '[Graphics]\nbAskFullscreen=0\n' >nowindow/Tavro.ini
SDL_VIDEODRIVER=none_such timeout 60 "$tavro" --home nowindow 2>err.txt
check "no window exits non-zero" test $? != 0
check "no window message" grep -q "Graphics Error" err.txt
check "no window settings saved" grep -q "bConfirmQuit=1" nowindow/Tavro.ini

"$tavro" --headless --frames nine 2>err.txt
check "bad option exits non-zero" test $? != 0

"$tavro" --headless --frames 5 --monitor grey 2>err.txt
check "bad monitor exits non-zero" test $? != 0
check "bad monitor says what it takes" grep -q "colour or mono" err.txt
"$tavro" --headless --frames 5 --monitor mono --screenshot mono.png 2>err.txt
check "monochrome run exits 0" test $? = 0
check "monochrome screenshot written" test -s mono.png
# The frame count and the machine time it stands for follow the frame run.
for case in "colour 100 2.00 50.05" "mono 143 2.00 71.48"; do
    read -r monitor frames seconds rate <<<"$case"
    "$tavro" --headless --frames "$frames" --monitor "$monitor" --profile >out.txt 2>err.txt
    check "$monitor: frames and machine time" \
        grep -q "^Frames run: $frames; machine time $seconds s, $rate frames per second;" out.txt
done

# A program that jumps nowhere at once: the crash log is written and the
# machine reset; stopping again before one frame, the run ends with "Can't
# run..." and a non-zero exit instead of crashing for ever.
python3 - <<'PY'
rom = bytearray(b"\xff" * 1024)
rom[0:12] = bytes([0x60, 0x2E, 0x01, 0x00, 0x00, 0xFC, 0x00, 0x30, 0x00, 0xFC, 0x00, 0x00])
rom[0x30:0x36] = bytes([0x4E, 0xF9, 0x00, 0xF0, 0x00, 0x00])  # JMP $F00000
open("crash.img", "wb").write(rom)
PY
timeout 60 "$tavro" --headless --frames 10 --rom crash.img 2>err.txt
check "crash loop exits non-zero" test $? = 1
check "crash loop message" grep -q "Can't run..." err.txt
check "crash log written" grep -q "PC: \$00f00000" crashLog.txt
check "crash log odometer" grep -q "Odometer:" crashLog.txt

# Floppy images for one run: a missing one is refused, a readable one is read
# by the boot ROM and, unchanged, not rewritten.
"$tavro" --headless --frames 5 --disk missing.st 2>err.txt
check "missing disk exits non-zero" test $? != 0
check "missing disk message" grep -q "The disk image missing.st cannot be read." err.txt
head -c 737280 /dev/zero >blank.st
touch -d 2001-01-01 blank.st
"$tavro" --headless --frames 50 --disk blank.st --fast-disk 2>err.txt
check "disk run exits 0" test $? = 0
check "unchanged disk not rewritten" test "$(stat -c %Y blank.st)" = "$(date -d 2001-01-01 +%s)"

# A host folder as drive C: for one run: a missing folder is refused.
"$tavro" --headless --frames 5 --host-drive missing-folder 2>err.txt
check "missing host folder exits non-zero" test $? != 0
check "missing host folder message" grep -q "The host drive folder missing-folder does not exist." err.txt
mkdir drive
"$tavro" --headless --frames 50 --host-drive drive 2>err.txt
check "host drive run exits 0" test $? = 0

echo "$passes passed, $failures failed"
test "$failures" = 0

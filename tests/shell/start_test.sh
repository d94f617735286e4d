#!/usr/bin/env bash
# Starting the program as a new user does, headless: a fresh XDG folder is
# made and holds every file written (the current folder none), the free TOS
# boots to the desktop; a portable folder keeps its files; a home folder that
# cannot be made or written is refused with a message and a non-zero exit;
# a plain file argument opens a disk image or uses a TOS image.
# Usage: start_test.sh TAVRO GOLDEN_DESKTOP_PNG FREE_TOS
set -u
source "$(dirname "$0")/check.sh"
tavro=$(realpath "$1")
golden=$(realpath "$2")
freetos=$(realpath "$3")
command -v compare >/dev/null || { echo "compare (package imagemagick) is missing"; exit 77; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
same_picture() {  # same_picture A B: no pixel differs
    test "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0
}
desktop=(--headless --frames 500 --fast-disk --line-mode 0)

# A fresh start: the XDG folder is created, the free TOS boots.
mkdir fresh
(cd fresh && XDG_DATA_HOME="$work/xdg" "$tavro" "${desktop[@]}" --screenshot "$work/fresh.png" \
    2>"$work/err.txt")
check "fresh start exits 0" test $? = 0
check "fresh start says nothing" test ! -s err.txt
check "fresh start shows the desktop" same_picture fresh.png "$golden"
check "nothing written in the current folder" test -z "$(ls -A fresh)"
check "XDG folder made" test -d xdg/tavro/MemoryShot -a -d xdg/tavro/shot -a -d xdg/tavro/sound
check "boot ROM offered in the XDG folder" test -s xdg/tavro/TavroBoot.ROM

# The drive at real-time speed and empty: the free TOS waits for it through
# its own time-outs, as on the machine, and shows the desktop by frame 1250.
mkdir realtime
"$tavro" --headless --home realtime --frames 1250 --line-mode 0 --screenshot "$work/realtime.png" \
    2>/dev/null
check "real-time empty drive: desktop by frame 1250" same_picture realtime.png "$golden"
# Opening drive A there: the TOS reports what the machine's empty drive
# gives it, a drive that does not respond.
{
    for i in $(seq 0 29); do echo "$((1260 + i)) mouse -4 $((i < 24 ? -3 : 0))"; done
    printf '1300 buttons 1 0\n1302 buttons 0 0\n1304 buttons 1 0\n1306 buttons 0 0\n'
} >open-a.txt
"$tavro" --headless --home realtime --frames 1500 --line-mode 0 --input-script open-a.txt \
    --screenshot "$work/open-a.png" 2>/dev/null
check "real-time empty drive: 'Drive A: is not responding'" \
    same_picture open-a.png "$(dirname "$golden")/tos_empty_drive_alert.png"

# Without XDG_DATA_HOME (or with a relative one): ~/.local/share/tavro.
mkdir home
(cd fresh && env -u XDG_DATA_HOME HOME="$work/home" "$tavro" --headless --frames 5 2>/dev/null)
check "HOME/.local/share/tavro" test -s home/.local/share/tavro/TavroBoot.ROM
(cd fresh && XDG_DATA_HOME=relative HOME="$work/home2" "$tavro" --headless --frames 5 2>/dev/null)
check "relative XDG_DATA_HOME ignored" test -s home2/.local/share/tavro/TavroBoot.ROM
check "still nothing in the current folder" test -z "$(ls -A fresh)"

# Portable: a folder holding Tavro.ini keeps the files.
mkdir portable
: >portable/Tavro.ini
(cd portable && XDG_DATA_HOME="$work/xdg-unused" "$tavro" --headless --frames 5 2>/dev/null)
check "portable folder used" test -s portable/TavroBoot.ROM -a -d portable/MemoryShot
check "XDG folder not made" test ! -e xdg-unused

# A home that cannot be made or written: a message, a non-zero exit, nothing written.
: >file
(cd fresh && XDG_DATA_HOME="$work/file" "$tavro" --headless --frames 5 2>"$work/err.txt")
check "uncreatable home exits non-zero" test $? != 0
check "uncreatable home message" grep -q "cannot be created" err.txt
check "uncreatable home: nothing written" test -z "$(ls -A fresh)"
mkdir readonly
runner=()
if [ "$(id -u)" = 0 ]; then
    # The superuser writes anywhere: the program runs as nobody instead.
    chmod 755 "$work" readonly
    runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
else
    chmod 555 readonly
fi
"${runner[@]}" "$tavro" --headless --frames 5 --home "$work/readonly" 2>err.txt
check "read-only home exits non-zero" test $? != 0
check "read-only home message" grep -q "cannot write into the folder" err.txt
check "read-only home: nothing written" test -z "$(ls -A readonly)"

# A plain file argument: a disk image goes into drive A, another file is the TOS.
(cd portable && "$tavro" --headless --frames 5 missing.msa 2>"$work/err.txt")
check "disk argument read as a disk" grep -q "The disk image missing.msa cannot be read." err.txt
head -c 737280 /dev/zero >blank.st
(cd portable && "$tavro" --headless --frames 50 --fast-disk "$work/blank.st" 2>/dev/null)
check "disk argument runs" test $? = 0
head -c 1000 /dev/zero >notos.img
(cd portable && "$tavro" --headless --frames 5 "$work/notos.img" 2>"$work/err.txt")
check "other argument read as a TOS" grep -q "not a TOS image" err.txt
"$tavro" --write-boot-rom portable/TavroDefault.ROM
(cd portable && "$tavro" "${desktop[@]}" --screenshot "$work/arg.png" "$freetos" 2>/dev/null)
check "TOS argument wins over the home's default" same_picture arg.png "$golden"
"$tavro" --headless --frames 5 a.st b.st 2>err.txt
check "two file arguments refused" test $? != 0

finish_checks

#!/usr/bin/env bash
# The host drive on Windows: a host folder whose path and file names hold
# é and 日本 is drive C:. The desktop opens it and starts HELLO.TOS from it
# (the README's script), which lists C:\ and writes C:\HELLO.TXT; the listing
# on the screen is the Linux program's, picture for picture, and the host's
# files are as they were.
# Usage: hostdrive_test.sh LINUX_TAVRO WINDOWS_TAVRO_EXE FREE_TOS HELLO_TOS
linux=$(realpath "$1")
windows=$(realpath "$2")
tos=$(realpath "$3")
hello=$(realpath "$4")
docs=$(realpath "$(dirname "$0")/../../docs")
source "$(dirname "$0")/wine_test.sh"

# One folder a system, the same files in each. Every name but HELLO.TOS sorts
# after it, so that the script's clicks find it where they expect it.
make_drive() {
    mkdir -p "$1/Sources"
    cp "$hello" "$1/HELLO.TOS"
    echo "readme" >"$1/README.TXT"
    echo "café" >"$1/Zoé.txt"
    echo "日本" >"$1/日本.txt"
}
drive_linux="linux é日本/drive"
drive_windows="windows é日本/drive"
make_drive "$drive_linux"
make_drive "$drive_windows"
mkdir home-linux home-windows
touch home-linux/Tavro.ini home-windows/Tavro.ini
# The same clock for both, then the desktop's clicks; the run ends while
# HELLO.TOS waits for its key, its listing on the screen.
{ echo "0 utc 2030-01-02 03:04:06"; cat "$docs/host-drive.script"; } >input.txt
# An empty floppy in drive A, which TOS reads at start and when a program ends.
python3 "$docs/blank-floppy.py" linux.st
cp linux.st windows.st
options=(--headless --rom "$tos" --line-mode 0 --input-script input.txt --frames 1590)
"$linux" --home home-linux "${options[@]}" --disk linux.st --host-drive "$drive_linux" \
    --screenshot linux.png
check "Linux run" test $? = 0
"$wine" "$windows" --home home-windows "${options[@]}" --disk windows.st \
    --host-drive "$drive_windows" --screenshot windows.png 2>err.txt
check "Windows run" test $? = 0
check "Windows run says nothing" test ! -s err.txt

greeting="Written by HELLO.TOS on the emulated ST."
check "HELLO.TOS wrote C:\\HELLO.TXT" grep -qx "$greeting" "$drive_windows/HELLO.TXT"
check "the Linux run wrote it too" grep -qx "$greeting" "$drive_linux/HELLO.TXT"
check "the same listing on both systems" cmp linux.png windows.png
check "é file kept" grep -qx "café" "$drive_windows/Zoé.txt"
check "日本 file kept" grep -qx "日本" "$drive_windows/日本.txt"
check "no other file made" test "$(ls "$drive_windows" | LC_ALL=C sort | tr '\n' ' ')" = \
    "HELLO.TOS HELLO.TXT README.TXT Sources Zoé.txt 日本.txt "
[ "$failures" = 0 ] || cat err.txt
finish_checks

#!/usr/bin/env bash
# Snapshots cross between the systems: a snapshot saved by the Linux program
# after 200 frames of the free TOS, loaded by the Windows program under Wine
# and run 100 frames more, ends in the same machine and picture as the Linux
# program's straight 300-frame run; and the other way round.
# Usage: exchange_test.sh LINUX_TAVRO WINDOWS_TAVRO_EXE FREE_TOS
linux=$(realpath "$1")
windows=$(realpath "$2")
tos=$(realpath "$3")
source "$(dirname "$0")/wine_test.sh"
mkdir home-linux home-windows
# Settings from the file on both (on Windows the registry is read without one).
touch home-linux/Tavro.ini home-windows/Tavro.ini
# The host's clock, which the keyboard processor's clock starts from, is the
# same for every run.
echo "0 utc 2030-01-02 03:04:06" >clock.txt

run_linux() {
    "$linux" --home home-linux --headless --rom "$tos" --fast-disk --input-script clock.txt "$@"
}
run_windows() {
    "$wine" "$windows" --home home-windows --headless --rom "$tos" --fast-disk \
        --input-script clock.txt "$@"
}

# The straight runs of both.
run_linux --frames 300 --save-snapshot linux-straight.Tavro --screenshot linux-straight.png
check "Linux straight run" test $? = 0
run_windows --frames 300 --save-snapshot windows-straight.Tavro --screenshot windows-straight.png
check "Windows straight run" test $? = 0
check "both systems run alike" cmp linux-straight.Tavro windows-straight.Tavro

# Linux to Windows.
run_linux --frames 200 --save-snapshot linux-first.Tavro
check "Linux first part" test $? = 0
run_windows --frames 100 --load-snapshot linux-first.Tavro --save-snapshot windows-resumed.Tavro \
    --screenshot windows-resumed.png
check "Windows resumes the Linux snapshot" test $? = 0
check "Linux to Windows: same machine" cmp linux-straight.Tavro windows-resumed.Tavro
check "Linux to Windows: same picture" cmp linux-straight.png windows-resumed.png

# Windows to Linux.
run_windows --frames 200 --save-snapshot windows-first.Tavro
check "Windows first part" test $? = 0
run_linux --frames 100 --load-snapshot windows-first.Tavro --save-snapshot linux-resumed.Tavro \
    --screenshot linux-resumed.png
check "Linux resumes the Windows snapshot" test $? = 0
check "Windows to Linux: same machine" cmp linux-straight.Tavro linux-resumed.Tavro
check "Windows to Linux: same picture" cmp linux-straight.png linux-resumed.png
check "the runs differ from their start" bash -c "! cmp -s linux-first.Tavro linux-straight.Tavro"
check "no crash log" test -z "$(find . -name crashLog.txt)"
finish_checks

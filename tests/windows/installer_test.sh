#!/usr/bin/env bash
# The installer in a Wine prefix: /S installs the program, its free TOS,
# the Start-menu entry and the disk image types; the installed program
# boots headless to the desktop (the golden picture); the uninstaller
# removes all it installed and leaves the user's home folder alone.
# Usage: installer_test.sh SETUP_EXE GOLDEN_DESKTOP_PNG (WINEPREFIX set)
setup=$(realpath "$1")
golden=$(realpath "$2")
source "$(dirname "$0")/wine_test.sh"
drive_c=$WINEPREFIX/drive_c
target=$drive_c/TavroTest
rm -rf "$target"

"$wine" "$setup" /S /D='C:\TavroTest'
check "installer exits 0" test $? = 0
for f in tavro.exe README.md tos/tos-free-256k-uk.img tos/README.md tos/COPYING \
    licences/SDL2.txt Uninstall.exe; do
    check "installed: $f" test -s "$target/$f"
done
check "Start-menu entry" test -n "$(find "$drive_c" -path '*Start Menu*' -name Tavro.lnk)"
for ext in .st .msa .dim; do
    "$wine" reg query "HKLM\\Software\\Classes\\$ext" >reg.txt 2>&1
    check "file type $ext is Tavro's" grep -q "Tavro.DiskImage" reg.txt
done
"$wine" reg query 'HKLM\Software\Classes\Tavro.DiskImage\shell\open\command' >reg.txt 2>&1
check "opening an image starts Tavro with it" grep -q 'tavro.exe" "%1"' reg.txt

# The installed program: its home folder is %APPDATA%\Tavro.
appdata=$(find "$drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -1)
rm -rf "$appdata/Tavro"
# A first start: no settings in the registry either.
"$wine" reg delete 'HKCU\Software\Tavro' /f >/dev/null 2>&1
"$wine" 'C:\TavroTest\tavro.exe' --headless --frames 500 --fast-disk --line-mode 0 \
    --screenshot desktop.png 2>err.txt
check "installed program exits 0" test $? = 0
check "installed program says nothing" test ! -s err.txt
check "installed program shows the desktop" \
    test "$(compare -metric AE desktop.png "$golden" null: 2>&1)" = 0
check "home folder in APPDATA" test -f "$appdata/Tavro/TavroBoot.ROM"

"$wine" 'C:\TavroTest\Uninstall.exe' /S
# The uninstaller runs from a copy of itself and returns at once.
for _ in $(seq 1 60); do
    [ -e "$target" ] || break
    sleep 0.5
done
check "uninstall leaves nothing in its folder" test ! -e "$target"
check "Start-menu entry gone" test -z "$(find "$drive_c" -path '*Start Menu*' -name 'Tavro*.lnk')"
"$wine" reg query 'HKLM\Software\Classes\Tavro.DiskImage' >/dev/null 2>&1
check "file type removed" test $? != 0
check "the user's home folder stays" test -f "$appdata/Tavro/TavroBoot.ROM"
finish_checks

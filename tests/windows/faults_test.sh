#!/usr/bin/env bash
# Faults and bad input under Wine, a case a row: a damaged free TOS, a
# read-only %APPDATA% (its Tavro folder there or still to make), a home
# folder whose path is longer than 260 characters, registry values of the
# wrong type. Each gives its clear message (the Linux program's text where
# it has one) and leaves the settings, the snapshots and the registry key
# byte for byte as they were, with no temporary file behind. Beside them:
# the program needs no DLL of its own (only the system's), and --help names
# the Windows home folder.
# Usage: faults_test.sh TAVRO_EXE FREE_TOS (WINEPREFIX set)
exe=$(realpath "$1")
tos=$(realpath "$2")
source "$(dirname "$0")/wine_test.sh"
appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -1)

# The program as the zip unpacks it: tavro.exe with its free TOS beside it.
mkdir -p prog/tos
cp "$exe" prog/tavro.exe
cp "$tos" prog/tos/
program='prog\tavro.exe'

# A home with settings and a snapshot, which no case may change.
make_home() {
    mkdir -p "$1"
    printf '[Machine]\r\nRAMSize=1\r\n' >"$1/Tavro.ini"
    head -c 4096 /dev/urandom >"$1/kept.Tavro"
}
# What must stay as it was: the settings, the snapshots, no temporary file
# or write probe left, and the registry key.
fingerprint() {
    find "$work" "$appdata/Tavro" \( -name '*.ini' -o -name '*.Tavro' -o -name '*.tmp' \
        -o -name '.tavro-write-test*' \) -type f -exec sha256sum {} + 2>/dev/null | sort
    "$wine" reg query 'HKCU\Software\Tavro' /s 2>/dev/null
}
# fault NAME EXIT_STATUS MESSAGE COMMAND...: the command's exit status, the
# message in what it printed, and nothing written half.
fault() {
    local name=$1 status=$2 message=$3 before
    shift 3
    before=$(fingerprint)
    "$@" >out.txt 2>err.txt
    check "$name: exits $status" test $? = "$status"
    check "$name: says so" grep -qF -- "$message" err.txt
    check "$name: nothing written half" test "$(fingerprint)" = "$before"
    grep -qF -- "$message" err.txt || cat err.txt
}
# Runs the program with %APPDATA% mounted read-only (in a mount namespace
# of its own, the Wine server with it).
read_only_appdata() {
    wineserver -k 2>/dev/null
    unshare -m bash -c 'mount --bind -o ro "$0" "$0" || exit 99
        "$@"; status=$?; wineserver -k 2>/dev/null; exit $status' "$appdata" "$@"
}
"$wine" reg delete 'HKCU\Software\Tavro' /f >/dev/null 2>&1

# Damaged free TOS: refused by name, the built-in boot ROM runs instead.
make_home home
cp prog/tos/tos-free-256k-uk.img good.img
printf 'X' | dd of=prog/tos/tos-free-256k-uk.img bs=1 seek=4096 conv=notrunc 2>/dev/null
fault "damaged free TOS" 0 "tos-free-256k-uk.img cannot be used: it is damaged (its checksum is wrong)." \
    "$wine" "$program" --home home --headless --frames 20
cp good.img prog/tos/tos-free-256k-uk.img

# Read-only %APPDATA%: with Tavro's folder there, and without it.
if unshare -m true 2>/dev/null; then
    rm -rf "$appdata/Tavro"
    make_home "$appdata/Tavro"
    fault "read-only APPDATA" 1 "Tavro cannot write into the folder C:\\users\\" \
        read_only_appdata "$wine" "$program" --headless --frames 5
    rm -rf "$appdata/Tavro"
    fault "read-only APPDATA, no Tavro folder yet" 1 "AppData\\Roaming\\Tavro cannot be created" \
        read_only_appdata "$wine" "$program" --headless --frames 5
    check "read-only APPDATA: no folder made" test ! -e "$appdata/Tavro"
else
    echo "skipped: the read-only APPDATA cases (no mount namespace here)"
fi

# A home folder whose path is longer than 260 characters works as any other
# under Wine (on Windows, where its long-path setting is on: the program's
# manifest asks for long paths): a snapshot saved there loads again, and
# what was there stays.
strings -n 8 "$exe" >strings.txt
check "long path: the manifest asks for long paths" \
    grep -q '<longPathAware[^>]*>true</longPathAware>' strings.txt
long=$work
while [ ${#long} -le 300 ]; do long="$long/a folder with a long name"; done
make_home "$long"
kept=$(sha256sum "$long/Tavro.ini" "$long/kept.Tavro")
"$wine" "$program" --home "$long" --headless --frames 50 --save-snapshot "$long/saved.Tavro" \
    2>err.txt
check "long path: saves" test $? = 0 -a -s "$long/saved.Tavro"
"$wine" "$program" --home "$long" --headless --frames 5 --load-snapshot "$long/saved.Tavro" \
    2>>err.txt
check "long path: loads" test $? = 0
check "long path: says nothing" test ! -s err.txt
check "long path: the home folder is used" test -s "$long/TavroBoot.ROM"
check "long path: settings and snapshot kept" test "$(sha256sum "$long/Tavro.ini" "$long/kept.Tavro")" = "$kept"

# Registry values of the wrong type: said, the defaults used, the key left.
make_home empty-home && rm empty-home/Tavro.ini
"$wine" reg add 'HKCU\Software\Tavro\Machine' /v RAMSize /t REG_SZ /d 1 /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Tavro\Disks' /v DriveA /t REG_DWORD /d 5 /f >/dev/null 2>&1
fault "registry value of the wrong type" 0 \
    'The registry value HKEY_CURRENT_USER\SOFTWARE\Tavro\Machine\RAMSize is not a number (REG_DWORD); Tavro uses its default.' \
    "$wine" "$program" --home empty-home --headless --frames 5
check "registry: the text value too" grep -qF \
    'HKEY_CURRENT_USER\SOFTWARE\Tavro\Disks\DriveA is not a text (REG_SZ)' err.txt
"$wine" reg delete 'HKCU\Software\Tavro' /f >/dev/null 2>&1

# No DLL to miss: the program imports only the system's own.
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' >dlls.txt
check "the program imports DLLs" test -s dlls.txt
system='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|imm32|winmm|version|setupapi|opengl32|msvcrt|ws2_32|cfgmgr32|dinput8|dxguid|hid)\.dll$'
check "only system DLLs: $(grep -Ev "$system" dlls.txt | tr '\n' ' ')" \
    test -z "$(grep -Ev "$system" dlls.txt)"

# --help names the Windows home folder.
"$wine" "$program" --help >help.txt 2>&1
check "--help names %APPDATA%\\Tavro" grep -qF '%APPDATA%\Tavro' help.txt
check "--help names the portable Tavro.ini" grep -qF "(portable use)" help.txt
finish_checks

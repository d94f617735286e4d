#!/usr/bin/env bash
# The menu pages in the real program under Xvfb, driven with xdotool: the
# disk page opens a folder made here and inserts its image, the reset
# question is answered and the built-in ROM boots the disk (its boot sector
# turns the screen red); the options page switches to STE and adds a ROM
# through its file-open dialog; the snapshot page
# overwrites slot 1 and loads it back. Screenshots of each page are kept in
# $TAVRO_PAGE_SHOTS when it names a folder (the README's pictures).
# Usage: window_pages_test.sh TAVRO
set -u
tavro=$1
support=$(cd "$(dirname "$0")" && pwd)/window_support.sh
source "$support"
window_test_begin "$tavro" xvfb-run xdotool import convert python3
printf '[Disks]\nDriveA=\nDirectory=\n' >>Tavro.ini
mkdir disks

# A 720 KB disk whose executable boot sector fills the screen with colour 15,
# makes that colour red and waits.
python3 - <<'PY'
import struct
image = bytearray(80 * 2 * 9 * 512)
boot = image
boot[0:2] = b'\x60\x1c'                                  # bra.s over the parameters
struct.pack_into('<H', boot, 0x0B, 512)
boot[0x0D] = 2
struct.pack_into('<H', boot, 0x13, 80 * 2 * 9)
struct.pack_into('<H', boot, 0x18, 9)
struct.pack_into('<H', boot, 0x1A, 2)
code = bytes.fromhex(
    '7000'             # moveq #0,d0
    '103900ff8201'     # move.b $ff8201,d0: the screen address
    'e148'             # lsl.w #8,d0
    '103900ff8203'     # move.b $ff8203,d0
    'e188'             # lsl.l #8,d0
    '2040'             # movea.l d0,a0
    '323c1f3f'         # move.w #7999,d1
    '20fcffffffff'     # fill: move.l #-1,(a0)+
    '51c9fff8'         # dbra d1,fill
    '33fc070000ff825e' # move.w #$700,$ff825e
    '60fe')            # bra.s *
boot[0x1E:0x1E + len(code)] = code
total = sum(struct.unpack_from('>255H', boot, 0)) & 0xFFFF
struct.pack_into('>H', boot, 510, (0x1234 - total) & 0xFFFF)
open('disks/boot.st', 'wb').write(image)
PY

cat >session.sh <<'SESSION'
set -u
source "$2"
start_tavro "$1" run.log HOME="$PWD"
[ -n "$window" ] || { echo "no window"; kill $pid; exit 1; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.7; }
shot() { import -window "$window" "$1"; }
key() { xdotool windowfocus "$window" 2>/dev/null; xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; sleep 1; }
# Disk page (the menu opens on it): the roots are "/" and the home folder.
click 28 119            # open the home folder
click 90 136            # its first folder: disks
shot disk.png
click 380 117           # the image: inserted, the reset question answered Yes
sleep 3
shot booted.png
key F12
click 116 20            # Options
click 99 75             # STE
click 350 527           # Add: the file-open dialog, in the program's folder
shot filedialog.png
click 300 444           # its file name field
xdotool type --delay 50 "TavroDefault.ROM"
sleep 0.5
click 178 485           # Open
click 350 348           # the new row of the ROM list
shot options.png
click 196 20            # Snapshots
click 19 79             # Slot 1
click 97 255            # Overwrite Slot
click 19 79             # Slot 1 again: it has a picture now
shot snapshot.png
click 97 223            # Load & Run
sleep 2
shot loaded.png
key F12
click 342 20            # Quit
wait_tavro exit.txt
SESSION
timeout 150 xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$tavro" "$support"

if [ -n "${TAVRO_PAGE_SHOTS:-}" ] && [ -d "$TAVRO_PAGE_SHOTS" ]; then
    for page in disk options snapshot; do
        [ -f $page.png ] && cp $page.png "$TAVRO_PAGE_SHOTS/$page-page.png"
    done
fi

# The colour at the middle of the picture, as "r,g,b" (0-255).
centre() { convert "$1" -gravity center -crop 1x1+0+0 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null; }
red() { local c; c=$(centre "$1"); IFS=, read -r r g b <<<"$c"; [ "${r:-0}" -gt 150 ] && [ "${g:-255}" -lt 60 ] && [ "${b:-255}" -lt 60 ]; }
check "disk page shown" test -s disk.png
check "reset question asked" grep -q "Do you want to RESET and run the ST ?" run.log
check "the boot sector ran" red booted.png
check "STE warning shown" grep -q "Tavro STE mode is far to be perfect" run.log
check "file dialog shown" test -s filedialog.png
check "ROM added through the file dialog" grep -q "Don't forget to activate the new ROM" run.log
check "ROM list saved" grep -q "^ROM0=$work/TavroDefault.ROM" Tavro.ini
check "slot overwritten" grep -q "Slot 1 has been overwritten." run.log
check "slot file written" test -s MemoryShot/TavroMemoryShot_1.Tavro
check "no slot error" bash -c '! grep -q "ERROR" run.log'
check "slot loaded and running" red loaded.png
check "quit with exit code 0" grep -qx "exit 0" exit.txt
check "drive A saved" grep -q "^DriveA=$work/disks/boot.st" Tavro.ini
check "folder saved" grep -q "^Directory=$work/disks/" Tavro.ini
check "STE saved" grep -q "^Machine=1" Tavro.ini
[ "$failures" = 0 ] || cat run.log
echo "$passes passed, $failures failed"
test "$failures" = 0

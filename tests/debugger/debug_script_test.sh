#!/usr/bin/env bash
# A scripted debugger session of the headless program on the built-in boot
# ROM: steps, a breakpoint reached by a run, the disassembly moved by the
# "Set Memory Address" dialog, a run stopped by the VBL box and one stopped
# by F12; memory dumps; a bad script line is refused.
# Usage: debug_script_test.sh TAVRO
set -u
source "$(cd "$(dirname "$0")" && pwd)/../shell/check.sh"
tavro=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$tavro" --write-boot-rom TavroDefault.ROM
: >Tavro.ini  # this folder is the program's home
cat >session.txt <<'SCRIPT'
# steps, then a run to a breakpoint
0 print
0 key F6
0 break FC003C
0 key F5
0 break FC003C
0 key G
0 answer FC0040
0 print
0 irq VBL on
0 key F5
0 irq VBL off
0 key F5
3 key F12
SCRIPT
"$tavro" --debug-script session.txt --frames 50 >out.txt 2>err.txt
check "session exits 0" test $? = 0
check "starts at the reset pc" grep -qx -- "-- view 0 at frame 0, pc \$FC0030" out.txt
check "register view printed" grep -q "^SR 2700      A7'00000000" out.txt
check "pc line marked" grep -qx "FC0030 >move.w  #\$2700,sr" out.txt
check "a step is printed" grep -q -- "^-- step 1 at frame 0" out.txt
check "the breakpoint stops the run" grep -q -- "^-- stop [0-9]* at frame 0, pc \$FC003C" out.txt
check "breakpoint and pc marks" grep -qx "FC003C\*>lea     \$400.W,a0" out.txt
# After G the view starts at FC0040.
check "G moves the disassembly" \
    test "$(grep -A 14 -- '^-- view [0-9]* at frame 0, pc \$FC003C' out.txt | tail -1)" = \
    "FC0040  move.w  #\$2FF,d0"
check "four stops and steps in all" test "$(grep -c -- '^-- \(stop\|step\)' out.txt)" = 4
check "F12 stops from its frame on" grep -q -- "^-- stop 4 at frame [3-9]" out.txt

# Memory dumps: sixteen bytes a line, from an odd address too; a dump with
# no length is refused.
printf '0 dump FC0030 12\n0 dump FC0031 3\n0 quit\n' >dump.txt
"$tavro" --debug-script dump.txt --frames 5 >dump-out.txt 2>err.txt
check "dump exits 0" test $? = 0
check "dump of 18 bytes in two lines" grep -qx "FC0030  46 FC 27 00 .*" dump-out.txt
check "dump's second line" grep -qx "FC0040  [0-9A-F][0-9A-F] [0-9A-F][0-9A-F]" dump-out.txt
check "dump from an odd address" grep -qx "FC0031  FC 27 00" dump-out.txt
printf '0 dump FC0030\n' >bad-dump.txt
"$tavro" --debug-script bad-dump.txt 2>err.txt
check "dump without a length refused" test $? != 0

printf '0 key F6\n0 jump 1234\n' >bad.txt
"$tavro" --debug-script bad.txt 2>err.txt
check "bad script refused" test $? != 0
check "bad line named" grep -q "has a bad line: 2" err.txt

[ "$failures" = 0 ] || cat out.txt err.txt
finish_checks

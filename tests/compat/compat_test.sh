#!/usr/bin/env bash
# The compatibility harness under the free TOS: the programs kept in the
# repository match their reference screenshots; and on a small corpus of its
# own the harness tells an expected crash from a good run, finds a TOS crash,
# a picture that left its reference, a file that is not the manifest's, a
# program that did not run at its refresh rate, and skips a program that is
# absent. Skipped (77) without the TOS image.
# Usage: compat_test.sh TAVRO TOS_IMAGE ODDREAD_PRG SIXTYHZ_PRG
set -u
tavro=$(realpath "$1")
rom=$2
oddread=$(realpath "$3")
sixty=$(realpath "$4")
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$rom" ] || { echo "no TOS image at $rom: skipped"; exit 77; }
rom=$(realpath "$rom")
work=$(mktemp -d)
# KEEP=1 keeps the runs for a look afterwards.
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
source "$root/tests/shell/check.sh"
row() { grep "^| $1 |" "$2"; }

# The redistributable corpus, as CI runs it.
bash "$root/scripts/compat.sh" --tavro "$tavro" --rom "$rom" --redistributable --check \
    --out "$work/corpus" >"$work/corpus.txt" 2>&1
check "corpus matches its references" test $? = 0
check "vectank ran" grep -q "^| vectank | .* | ok |" "$work/corpus.txt"
check "contact sheet written" test -s "$work/corpus/contact-sheet.png"

# A corpus of the harness's own: the crashing program expected to crash and
# expected to run, a changed reference, a changed file and an absent one.
own=$work/own
mkdir -p "$own/files/odd" "$own/files/vectank" "$own/reference"
cp "$oddread" "$own/files/odd/ODDREAD.PRG"
cp "$sixty" "$own/files/odd/SIXTYHZ.PRG"
cp "$root/tests/compat/files/vectank/VECTANK.PRG" "$own/files/vectank/"
printf 'BAD' >"$own/files/odd/CHANGED.PRG"
odd_sha=$(sha256sum "$own/files/odd/ODDREAD.PRG" | cut -d' ' -f1)
sixty_sha=$(sha256sum "$own/files/odd/SIXTYHZ.PRG" | cut -d' ' -f1)
vectank=$(grep "^vectank/VECTANK.PRG" "$root/tests/compat/manifest.tsv")
{
    printf 'odd/ODDREAD.PRG\t%s\tnone\tnone\tnone\ttest\tyes\n' "$odd_sha"
    printf 'odd/CHANGED.PRG\t%s\tnone\tnone\tnone\ttest\tyes\n' "$odd_sha"
    printf 'odd/SIXTYHZ.PRG\t%s\tnone\tnone\tnone\ttest\tyes\n' "$sixty_sha"
    printf 'elsewhere/GONE.PRG\t%s\tsomeone/somewhere\tGONE.PRG\tabc\ttest\tno\n' "$odd_sha"
    printf '%s\n' "$vectank"
} >"$own/manifest.tsv"
{
    printf 'crash-expected\todd/ODDREAD.PRG\tstfm\tcolour\t512k\t60\tauto\t900\t-\tcrash:3\t\n'
    printf 'crash-unexpected\todd/ODDREAD.PRG\tste\tcolour\t1m\t50\tauto\t900\t-\truns\t\n'
    printf 'changed\todd/CHANGED.PRG\tstfm\tcolour\t1m\t50\tauto\t900\t-\truns\t\n'
    printf 'absent\telsewhere/GONE.PRG\tstfm\tcolour\t1m\t50\tauto\t900\t-\truns\t\n'
    printf 'sixty-at-50\todd/SIXTYHZ.PRG\tstfm\tcolour\t1m\t50\tauto\t900,1300\t-\truns\t\n'
    printf 'sixty-at-60\todd/SIXTYHZ.PRG\tste\tcolour\t1m\t60\tauto\t900,1300\t-\truns\t\n'
    printf 'mono-at-60\todd/SIXTYHZ.PRG\tstfm\tmono\t1m\t60\tauto\t900\t-\truns\t\n'
    printf 'moved\tvectank/VECTANK.PRG\tstfm\tmono\t1m\t71\tdesktop\t900\t-\truns\t\n'
    printf 'unreferenced\tvectank/VECTANK.PRG\tstfm\tmono\t1m\t71\tdesktop\t400\t-\truns\t\n'
} >"$own/programs.tsv"
# The reference of "moved" has a white square the real picture lacks.
convert "$root/tests/compat/reference/vectank-900.png" -fill white \
    -draw 'rectangle 500,300 560,360' "$own/reference/moved-900.png"
bash "$root/scripts/compat.sh" --tavro "$tavro" --rom "$rom" --corpus "$own" \
    --only crash-expected,crash-unexpected,changed,absent,sixty-at-50,sixty-at-60,mono-at-60 --out "$work/own-out" >"$work/own.txt" 2>&1
check "a failing corpus exits 1" test $? = 1
bash "$root/scripts/compat.sh" --tavro "$tavro" --rom "$rom" --corpus "$own" --check \
    --only moved,unreferenced --out "$work/own-out" >>"$work/own.txt" 2>&1
check "a changed picture exits 1" test $? = 1
check "expected crash is ok, on a 60 Hz TOS" grep -q "| ok | TOS crash: exception 3;.*; 60 Hz |" \
    <(row crash-expected "$work/own.txt")
check "unexpected crash fails" grep -q "| FAIL | TOS crash: exception 3;" \
    <(row crash-unexpected "$work/own.txt")
check "changed file fails" grep -q "| FAIL | odd/CHANGED.PRG is not the file of the manifest" \
    <(row changed "$work/own.txt")
check "absent file skipped" grep -q "| skipped | absent: someone/somewhere GONE.PRG at abc |" \
    <(row absent "$work/own.txt")
check "switching to 60 Hz where the table says 50 fails" grep -q "| FAIL | .*; ran at 60 Hz |" \
    <(row sixty-at-50 "$work/own.txt")
check "switching to 60 Hz where the table says 60 is ok" grep -q "| ok | .*; 60 Hz |" \
    <(row sixty-at-60 "$work/own.txt")
check "a 60 Hz monochrome row fails" grep -q "| FAIL | refresh 60 does not fit the mono monitor |" \
    <(row mono-at-60 "$work/own.txt")
check "a 50 Hz row runs on the TOS as given" grep -q "; 50 Hz |" <(row crash-unexpected "$work/own.txt")
# Given a 60 Hz TOS, a 50 Hz row still runs at 50 Hz.
python3 - "$rom" "$work/tos-60.img" <<'PY'
import sys
image = bytearray(open(sys.argv[1], 'rb').read())
image[29] &= 0xFE
open(sys.argv[2], 'wb').write(image)
PY
bash "$root/scripts/compat.sh" --tavro "$tavro" --rom "$work/tos-60.img" --corpus "$own" \
    --only crash-unexpected --out "$work/ntsc-out" >"$work/ntsc.txt" 2>&1
check "a 60 Hz TOS runs a 50 Hz row at 50 Hz" grep -q "; 50 Hz |" <(row crash-unexpected "$work/ntsc.txt")
check "changed picture fails" grep -q "| FAIL | .*900 differs from its reference (3721 pixels)" \
    <(row moved "$work/own.txt")
check "no reference fails" grep -q "| FAIL | .*no reference for 400" \
    <(row unreferenced "$work/own.txt")

[ "$failures" = 0 ] || cat "$work/corpus.txt" "$work/own.txt" "$work/ntsc.txt"
finish_checks

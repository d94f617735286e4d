#!/usr/bin/env bash
# Runs the compatibility corpus: every program of tests/compat/programs.tsv,
# headless, with a screenshot at each checkpoint frame; tells a TOS crash
# (its post-mortem record at 0x380), a crash log, and black, white or
# unchanged screens apart from a good run; prints a table and writes one
# contact sheet of all screenshots.
#
# The refresh column says at which rate the program runs: 50 or 60 on the
# colour monitor, where the TOS starts the machine at its own standard (the
# PAL bit of its configuration word: a 60 Hz row runs on a copy of the TOS
# with that bit cleared, as a TOS for a 60 Hz country has it, and a 50 Hz
# row on one with it set), 71 on the monochrome monitor. The rate the machine
# ran at is measured from TOS's 200 Hz count and a program that did not run
# at its refresh fails.
#
# scripts/compat.sh [--tavro BIN] [--rom TOS] [--files DIR] [--out DIR]
#                   [--only NAME[,NAME...]] [--redistributable] [--check]
#                   [--update-references]
#
#   --tavro    the program (default build/tavro)
#   --rom      the TOS image (default data/tos/tos-free-256k-uk.img, the free TOS of the repository)
#   --files    a folder holding the programs that are not kept in the
#              repository (default $TAVRO_COMPAT_FILES, else tests/compat/local)
#   --out      where screenshots, logs, the table and the contact sheet go
#              (default build/compat)
#   --corpus   the folder of programs.tsv, manifest.tsv, files/ and
#              reference/ (default tests/compat)
#   --only     these programs alone
#   --redistributable  only the programs kept in the repository (what CI runs)
#   --check    compare each screenshot with tests/compat/reference; a program
#              without references fails
#   --update-references  write the screenshots as new references (look at
#              them before committing)
#
# Exit status: 0 when every program present gave its expected result, 1 when
# one did not, 77 when the TOS image is missing.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
compat=$root/tests/compat
tavro=$root/build/tavro
rom=$root/data/tos/tos-free-256k-uk.img
files=${TAVRO_COMPAT_FILES:-$compat/local}
out=$root/build/compat
only=""
redistributable=0
check=0
update=0
# The mouse pointer may differ from the reference: it covers at most 16 x 16
# ST pixels, 32 x 32 in the picture.
pointerPixels=1024

while [ $# -gt 0 ]; do
    case $1 in
        --tavro) tavro=$2; shift ;;
        --rom) rom=$2; shift ;;
        --files) files=$2; shift ;;
        --out) out=$2; shift ;;
        --corpus) compat=$2; shift ;;
        --only) only=,$2,; shift ;;
        --redistributable) redistributable=1 ;;
        --check) check=1 ;;
        --update-references) update=1 ;;
        *) echo "compat.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
if [ ! -f "$rom" ]; then
    echo "compat.sh: no TOS image at $rom: skipped"
    exit 77
fi
tavro=$(realpath "$tavro")
rom=$(realpath "$rom")
compat=$(realpath "$compat")
mkdir -p "$out"
out=$(realpath "$out")
# The 50 and 60 Hz copies of the TOS are made anew from this run's image.
rm -f "$out"/tos-*-hz.img

# The manifest row of FILE: sha256, repository, path, commit, copy (yes/no).
manifest() {
    awk -F'\t' -v f="$1" '!/^#/ && $1 == f { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $7; exit }' \
        "$compat/manifest.tsv"
}

# Where FILE is: the repository's copy or the folder of the others.
locate() {
    local file=$1 copy=$2
    if [ "$copy" = yes ]; then echo "$compat/files/$file"; else echo "$files/$file"; fi
}

# Single colour, black, white or a picture: mean and deviation of the grey,
# on the monochrome monitor of its 640 columns only (the rest is black).
screen_kind() {
    local stats mean deviation crop=()
    [ "$2" = mono ] && crop=(-crop 640x600+80+0)
    stats=$(convert "$1" ${crop[@]+"${crop[@]}"} -format "%[fx:mean] %[fx:standard_deviation]" \
        info: 2>/dev/null) || {
        echo unreadable
        return
    }
    read -r mean deviation <<<"$stats"
    awk -v m="$mean" -v d="$deviation" 'BEGIN {
        if (d > 0.0001) print "picture";
        else if (m < 0.01) print "black";
        else if (m > 0.99) print "white";
        else print "plain" }'
}

# Pixels that differ between two pictures.
differing() {
    compare -metric AE "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'
}

# The crash TOS recorded in low memory: its post-mortem record starts with
# 0x12345678 at 0x380 and keeps the exception's vector number at 0x3C4.
tos_crash() {
    local magic vector
    magic=$(od -An -tx1 -j $((0x380)) -N4 "$1" 2>/dev/null | tr -d ' \n')
    [ "$magic" = 12345678 ] || return 1
    vector=$(od -An -tu1 -j $((0x3C4)) -N1 "$1" | tr -d ' \n')
    echo "$vector"
}

# TOS's vertical blank count (_frclock at 0x466) and its 200 Hz count
# (_hz_200 at 0x4BA) in a RAM dump: "FRAMES TICKS".
tos_counters() {
    od -An -tu4 --endian=big -j $((0x466)) -N4 "$1" 2>/dev/null | tr -d ' \n'
    printf ' '
    od -An -tu4 --endian=big -j $((0x4BA)) -N4 "$1" 2>/dev/null | tr -d ' \n'
}

# A refresh rate: 200 times FRAMES over TICKS of the 200 Hz count, the whole
# number nearest; nothing when the timer did not run (a program that took
# over the interrupts) or the rate is no display's.
rate_of() {
    awk -v f="$1" -v t="$2" 'BEGIN {
        if (f <= 0 || t <= 0) exit;
        r = f * 200 / t;
        if (r >= 40 && r <= 80) printf "%d", r + 0.5 }'
}

# The TOS image for a refresh: the one given when its configuration word
# (bytes 28-29; bit 0 set = PAL, 50 Hz) already says so, else a copy in $out
# with the bit changed.
tos_for() {
    local refresh=$1 standard copy
    standard=$(od -An -tu1 -j 29 -N1 "$rom" | tr -d ' \n')
    if [ $((standard & 1)) = $((refresh == 50)) ]; then
        echo "$rom"
        return
    fi
    copy=$out/tos-$refresh-hz.img
    if [ ! -f "$copy" ]; then
        cp "$rom" "$copy"
        printf "$(printf '\\%03o' $((standard ^ 1)))" |
            dd of="$copy" bs=1 seek=29 conv=notrunc status=none
    fi
    echo "$copy"
}

# The medium a program starts from, in folder $2: a floppy with it in its
# AUTO folder, a floppy whose desktop file starts it (from A: or from the
# host folder as C:), or the program being a disk image itself.
# Files the program reads go into the root folder (of A: or C:) beside it.
prepare() {
    local start=$1 dir=$2 path=$3 name companion extras=()
    shift 3
    name=$(basename "$path" | tr '[:lower:]' '[:upper:]')
    mkdir -p "$dir/c"
    for companion in "$@"; do
        # HOSTPATH or HOSTPATH:STNAME, the name the program looks for.
        local host=${companion%%:*} stname=${companion#*:}
        [ "$stname" = "$companion" ] && stname=$(basename "$host")
        stname=$(echo "$stname" | tr '[:lower:]' '[:upper:]')
        if [ "$start" = host ]; then
            cp "$host" "$dir/c/$stname"
        else
            extras+=("$stname=$host")
        fi
    done
    case $start in
        auto)
            # TOS starts only .PRG files from the AUTO folder.
            python3 "$root/scripts/make-floppy.py" "$dir/disk.st" "AUTO/${name%.*}.PRG=$path" \
                ${extras[@]+"${extras[@]}"} ;;
        desktop)
            # The desktop's own file starts the program once the desktop is up.
            printf '#Z 01 A:\\%s@\r\n' "$name" >"$dir/EMUDESK.INF"
            python3 "$root/scripts/make-floppy.py" "$dir/disk.st" "$name=$path" \
                "EMUDESK.INF=$dir/EMUDESK.INF" ${extras[@]+"${extras[@]}"} ;;
        host)
            cp "$path" "$dir/c/$name"
            printf '#Z 01 C:\\%s@\r\n' "$name" >"$dir/EMUDESK.INF"
            python3 "$root/scripts/make-floppy.py" "$dir/disk.st" "EMUDESK.INF=$dir/EMUDESK.INF" ;;
        boot)
            cp "$path" "$dir/disk.${path##*.}" ;;
        *)
            echo "unknown start $start" >&2
            return 1 ;;
    esac
}

table=$out/table.md
: >"$table"
printf '| program | machine | monitor | RAM | refresh | start | expected | result | details |\n' >>"$table"
printf '|---|---|---|---|---|---|---|---|---|\n' >>"$table"
shots=()
failed=0
ran=0

while IFS=$'\t' read -r name file machine monitor ram refresh start frames input expect _notes; do
    case $name in '' | '#'*) continue ;; esac
    if [ -n "$only" ] && [[ $only != *",$name,"* ]]; then continue; fi
    row="| $name | $machine | $monitor | $ram | $refresh | $start | $expect"
    case $monitor/$refresh in
        colour/50 | colour/60) tos=$(tos_for "$refresh") ;;
        mono/71) tos=$rom ;;
        *)
            echo "$row | FAIL | refresh $refresh does not fit the $monitor monitor |" >>"$table"
            failed=1
            continue ;;
    esac
    # The program, then the files it reads, each with its manifest line.
    located=()
    missing=""
    for entry in ${file//+/ }; do
        # A file the program reads may be given the name it looks for:
        # FILE:STNAME.
        part=${entry%%:*}
        stname=""
        [ "$part" != "$entry" ] && stname=:${entry#*:}
        IFS=$'\t' read -r sha repository path commit copy <<<"$(manifest "$part")"
        if [ -z "${sha:-}" ]; then
            missing="$part has no manifest line"
            break
        fi
        if [ $redistributable = 1 ] && [ "$copy" != yes ]; then
            missing="not redistributable"
            break
        fi
        candidate=$(locate "$part" "$copy")
        if [ ! -f "$candidate" ]; then
            missing="absent: $repository $path at $commit"
            break
        fi
        if [ "$(sha256sum "$candidate" | cut -d' ' -f1)" != "$sha" ]; then
            missing="$part is not the file of the manifest (SHA-256)"
            break
        fi
        located+=("$candidate$stname")
    done
    if [ "$missing" = "not redistributable" ]; then
        continue
    elif [[ $missing == absent:* ]]; then
        echo "$row | skipped | $missing |" >>"$table"
        continue
    elif [ -n "$missing" ]; then
        echo "$row | FAIL | $missing |" >>"$table"
        failed=1
        continue
    fi
    ran=$((ran + 1))
    work=$out/$name
    rm -rf "$work"
    mkdir -p "$work"
    # A fixed clock makes the runs, and TOS's start screen, the same every time.
    printf '0 utc 2000-01-01 12:00:00\n' >"$work/input.txt"
    if [ "$input" != - ]; then cat "$compat/$input" >>"$work/input.txt"; fi
    prepare "$start" "$work/medium" "${located[@]}" || {
        echo "$row | FAIL | could not prepare the medium |" >>"$table"
        failed=1
        continue
    }
    disks=("$work/medium"/disk.*)
    disk=""
    [ -e "${disks[0]}" ] && disk=${disks[0]}
    problems=()
    crash=""
    kinds=()
    previous=""
    unchanged=0
    counters=()
    for frame in ${frames//,/ }; do
        home=$work/run-$frame
        mkdir -p "$home"
        # Each checkpoint runs from power-on on a fresh copy of the medium, so
        # that a disk written back at exit changes nothing.
        args=(--headless --frames "$frame" --rom "$tos" --machine "$machine" --ram "$ram"
              --monitor "$monitor" --line-mode 0 --home "$home"
              --screenshot "$work/$name-$frame.png" --dump-memory "$home/memory.bin")
        if [ -n "$disk" ]; then
            cp "$disk" "$home/$(basename "$disk")"
            args+=(--disk "$home/$(basename "$disk")")
        fi
        if [ "$start" = host ]; then args+=(--host-drive "$work/medium/c"); fi
        args+=(--input-script "$work/input.txt")
        "$tavro" "${args[@]}" >"$home/out.txt" 2>"$home/err.txt"
        status=$?
        shot=$work/$name-$frame.png
        shots+=(-label "$name $frame" "$shot")
        [ -e "$home/crashLog.txt" ] && problems+=("crash log at $frame")
        [ $status != 0 ] && problems+=("exit $status at $frame")
        if vector=$(tos_crash "$home/memory.bin"); then
            [ -z "$crash" ] && crash=$vector
        fi
        counters+=("$(tos_counters "$home/memory.bin")")
        kind=$(screen_kind "$shot" "$monitor")
        kinds+=("$kind")
        if [ -n "$previous" ] && [ "$(differing "$previous" "$shot")" = 0 ]; then
            unchanged=$((unchanged + 1))
        fi
        previous=$shot
        reference=$compat/reference/$name-$frame.png
        if [ $update = 1 ]; then
            mkdir -p "$compat/reference"
            cp "$shot" "$reference"
        elif [ $check = 1 ]; then
            if [ ! -f "$reference" ]; then
                problems+=("no reference for $frame")
            else
                pixels=$(differing "$reference" "$shot")
                if [ -z "$pixels" ] || [ "$pixels" -gt $pointerPixels ]; then
                    problems+=("$frame differs from its reference (${pixels:-?} pixels)")
                fi
            fi
        fi
    done

    # What the run showed, then whether that was the expected result.
    details=""
    [ -n "$crash" ] && details="TOS crash: exception $crash; "
    details+="screens: ${kinds[*]}"
    [ $unchanged -gt 0 ] && details+="; $unchanged unchanged"
    # The rate between the last two checkpoints (emulated frames against the
    # 200 Hz count, whatever the program does with the vertical blank), after
    # any start-up at the TOS's rate; else, when the program stopped the
    # timer or there is one checkpoint, TOS's own counts from power-on to the
    # first checkpoint.
    IFS=, read -r -a checkpoints <<<"$frames"
    last=$((${#checkpoints[@]} - 1))
    rate=""
    if [ $last -gt 0 ]; then
        read -r _ ticks <<<"${counters[$last]}"
        read -r _ ticks0 <<<"${counters[$((last - 1))]}"
        rate=$(rate_of $((checkpoints[last] - checkpoints[last - 1])) $((ticks - ticks0)))
    fi
    [ -z "$rate" ] && rate=$(rate_of ${counters[0]})
    if [ -z "$rate" ]; then
        details+="; refresh not measured"
    elif [ $((rate - refresh)) -gt 1 ] || [ $((refresh - rate)) -gt 1 ]; then
        problems+=("ran at $rate Hz")
    else
        details+="; $rate Hz"
    fi
    [ ${#problems[@]} -gt 0 ] && details+="; ${problems[*]}"
    good=1
    case $expect in
        crash:*)
            [ "$crash" = "${expect#crash:}" ] || good=0 ;;
        runs | moves)
            [ -n "$crash" ] && good=0
            for kind in "${kinds[@]}"; do [ "$kind" = picture ] || good=0; done
            if [ "$expect" = moves ] && [ $unchanged -gt 0 ]; then good=0; fi ;;
        *)
            good=0; details+="; unknown expectation $expect" ;;
    esac
    for problem in "${problems[@]}"; do
        case $problem in
            "exit "*) [[ $expect == crash:* ]] || good=0 ;;  # a crashed run may be given up
            *) good=0 ;;
        esac
    done
    if [ $good = 1 ]; then result=ok; else result=FAIL; failed=1; fi
    echo "$row | $result | $details |" >>"$table"
done <"$compat/programs.tsv"

cat "$table"
if [ ${#shots[@]} -gt 0 ]; then
    # One sheet for a person to look at: each screenshot labelled with its
    # program and frame.
    # ImageMagick's default font may be missing; any sans font will do.
    font=$(fc-match -f '%{file}' sans 2>/dev/null)
    montage ${font:+-font "$font"} -pointsize 14 "${shots[@]}" -tile 6x \
        -geometry 320x240+4+4 "$out/contact-sheet.png" &&
        echo "contact sheet: $out/contact-sheet.png"
fi
echo "$ran programs run"
exit $failed

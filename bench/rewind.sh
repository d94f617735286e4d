#!/usr/bin/env bash
# The cost of keeping rewind states, measured on headless runs of the free TOS
# (a benchmark, not a test: the figures depend on what else the machine is
# doing). Each case runs the same frames with rewind on and off, alternated,
# and prints the medians of the CPU time of each:
# - normal speed: what the states add, as a share of one core while the
#   machine runs at its 50 frames a second (the extra CPU time over the
#   emulated time);
# - fast-forward (--warp): the unpaced speed kept with rewind on.
# Also prints what the ring held at the end of a run (--profile). With a
# BASELINE program (one built before rewind existed) it runs too, in turn with
# the others, and the costs are also given against it.
# Usage: bench/rewind.sh build/tavro TOS_IMAGE [DISK_IMAGE] [FRAMES] [RUNS] [BASELINE]
set -u
tavro=$(realpath "$1")
rom=$(realpath "$2")
disk=${3:+$(realpath "$3")}
frames=${4:-3000}
runs=${5:-5}
baseline=${6:+$(realpath "$6")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/on" "$work/off"

run() {  # run on|off|base [OPTIONS...]: prints the CPU seconds of the run
    local home=$work/$1 args program=$tavro
    [ "$1" = base ] && program=$baseline
    mkdir -p "$home"
    args=(--headless --rom "$rom" --machine ste --ram 1m --frames "$frames" --line-mode 0
          --home "$home")
    [ "$1" = on ] && args+=(--rewind)
    shift
    args+=("$@")
    if [ -n "$disk" ]; then
        cp "$disk" "$home/disk.st"  # a fresh copy: the run writes it back
        args+=(--disk "$home/disk.st")
    fi
    python3 - "$program" "${args[@]}" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f" % (u.ru_utime + u.ru_stime))
PY
}

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

measure() {  # measure NAME normal|fast [OPTIONS...]
    local name=$1 what=$2 on=() off=() base=() i
    shift 2
    for ((i = 0; i < runs; i++)); do
        [ -n "$baseline" ] && base+=("$(run base "$@")")
        off+=("$(run off "$@")")
        on+=("$(run on "$@")")
    done
    local mon moff mbase=""
    moff=$(printf '%s\n' "${off[@]}" | median)
    mon=$(printf '%s\n' "${on[@]}" | median)
    [ -n "$baseline" ] && mbase=$(printf '%s\n' "${base[@]}" | median)
    python3 - "$name" "$what" "$frames" "$moff" "$mon" $mbase <<'PY'
import sys
name, what, frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = {"off": float(sys.argv[4]), "on": float(sys.argv[5])}
if len(sys.argv) > 6:
    times["baseline"] = float(sys.argv[6])
print("%s: %d frames, CPU medians %s" % (name, frames,
      ", ".join("%s %.3f s" % (k, v) for k, v in times.items())))
for ref in [k for k in ("off", "baseline") if k in times]:
    a, b = times[ref], times["on"]
    if what == "normal":
        print("  on against %s, at 50 frames a second: %.2f %% of one core more (limit 5 %%)"
              % (ref, 100 * (b - a) / (frames / 50.05)))
    else:
        print("  on against %s, speed kept: %.1f %% (limit 80 %%)" % (ref, 100 * a / b))
if "baseline" in times and what == "normal":
    print("  off against baseline: %.2f %% of one core"
          % (100 * (times["off"] - times["baseline"]) / (frames / 50.05)))
PY
}

measure "normal speed (unpaced, every picture drawn)" normal
measure "fast-forward (--warp)" fast --warp
args=(--headless --rom "$rom" --machine ste --ram 1m --frames "$frames" --line-mode 0
      --home "$work/on" --rewind --profile)
[ -n "$disk" ] && cp "$disk" "$work/on/disk.st" && args+=(--disk "$work/on/disk.st")
"$tavro" "${args[@]}" | grep '^Rewind'

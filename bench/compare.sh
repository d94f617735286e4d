#!/bin/bash
# Compares bench_cpu binaries on a noisy machine: runs them alternately, one
# mix at a time in short runs, and prints each binary's median and best over
# the rounds (the first binary is the reference of the ratios).
# Usage: bench/compare.sh ROUNDS BENCH_CPU...
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 ROUNDS BENCH_CPU..." >&2
    exit 2
fi
rounds=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for round in $(seq "$rounds"); do
    for mix in MoveAlu BranchLoop MemoryHeavy; do
        i=0
        for bin in "$@"; do
            i=$((i + 1))
            "$bin" --benchmark_filter="BM_$mix" --benchmark_min_time=0.1 2>/dev/null |
                awk -v i="$i" -v r="$round" '/^BM_/ { x = $NF; sub("instructions_per_second=", "", x); sub("M/s", "", x); print r, i, $1, x }' >>"$out"
        done
    done
done
python3 - "$out" "$@" <<'PY'
import collections
import statistics
import sys

runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    _, i, mix, value = line.split()
    runs[(mix, int(i))].append(float(value))
bins = sys.argv[2:]
print("million emulated instructions per second: median (ratio to the first), best")
for mix in sorted({k[0] for k in runs}):
    ref = statistics.median(runs[(mix, 1)])
    cells = []
    for i in range(1, len(bins) + 1):
        med = statistics.median(runs[(mix, i)])
        cells.append(f"{med:6.1f} ({med / ref:.2f}), best {max(runs[(mix, i)]):6.1f}")
    print(f"{mix:16s} " + " | ".join(cells))
PY

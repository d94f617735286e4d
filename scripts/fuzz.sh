#!/usr/bin/env bash
# Coverage-guided fuzzing with libFuzzer (Debian clang-14), built into build-fuzz/.
#   scripts/fuzz.sh TARGET SECONDS [RUNS]
#                                    fuzz one target for that long (or until
#                                    RUNS executions), starting from its seed
#                                    corpus; new inputs go to
#                                    build-fuzz/work/TARGET, crashes to
#                                    build-fuzz/crashes/TARGET
#   scripts/fuzz.sh --seeds          build every target and run each over its
#                                    seed corpus and its past crashes
#                                    (fuzz/regressions/TARGET) once, as CI does
#   scripts/fuzz.sh --list           the targets
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(disk_image fdi zip snapshot settings rom input_script movie acsi midi_file)
dir=build-fuzz

build() {
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DTAVRO_FUZZ=ON -DTAVRO_WERROR=ON \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DTAVRO_BENCH=OFF \
            >/dev/null
    fi
    cmake --build "$dir" -j"$(nproc)" --target fuzz_targets
}

case "${1:-}" in
    --list)
        printf '%s\n' "${targets[@]}"
        ;;
    --seeds)
        build
        for t in "${targets[@]}"; do
            echo "== $t: seed corpus"
            "$dir/fuzz/fuzz_$t" -runs=0 -timeout=60 "$dir/fuzz/corpus/$t"
            # Inputs that once crashed a target, kept so they never come back.
            if [ -d "fuzz/regressions/$t" ]; then
                echo "== $t: past crashes"
                "$dir/fuzz/fuzz_$t" -runs=0 -timeout=60 "fuzz/regressions/$t"
            fi
        done
        ;;
    "")
        echo "usage: $0 TARGET SECONDS [RUNS] | --seeds | --list" >&2
        exit 2
        ;;
    *)
        target=$1
        seconds=${2:?usage: $0 TARGET SECONDS [RUNS]}
        runs=${3:--1}
        if [[ ! " ${targets[*]} " == *" $target "* ]]; then
            echo "unknown target $target (one of: ${targets[*]})" >&2
            exit 2
        fi
        build
        mkdir -p "$dir/work/$target" "$dir/crashes/$target"
        # The working corpus first: new inputs are written there, the seeds
        # stay as the build made them. An input running a minute is a hang.
        "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
            -artifact_prefix="$dir/crashes/$target/" -rss_limit_mb=4096 -timeout=60 \
            "$dir/work/$target" "$dir/fuzz/corpus/$target"
        ;;
esac

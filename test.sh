#!/usr/bin/env bash
# Installs what is missing, builds from scratch into build/ with warnings as
# errors and runs every test, then builds the fuzz targets and runs their
# seed corpora. TAVRO_SANITIZE=1 adds a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

jobs=$(nproc)

build_and_test() {  # build_and_test DIR "CTEST ARGS" CMAKE ARGS...
    local dir=$1
    local ctestArgs=$2
    shift 2
    rm -rf "$dir"
    cmake -S . -B "$dir" -DTAVRO_WERROR=ON "$@"
    cmake --build "$dir" -j"$jobs"
    # shellcheck disable=SC2086
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" $ctestArgs
}

build_and_test build ""
if [ "${TAVRO_SANITIZE:-0}" = "1" ]; then
    # Every test again under the sanitizers (the fuzz tests among them).
    # Line tables only (-g1: reports keep file and line, the build is a
    # fifth faster) and no benchmarks, which no test runs.
    build_and_test build-asan "" -DTAVRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTAVRO_BENCH=OFF
fi

# The fuzz targets (clang, libFuzzer): built from scratch, each run once over
# its seed corpus. Long runs are scripts/fuzz.sh TARGET SECONDS.
rm -rf build-fuzz
./scripts/fuzz.sh --seeds

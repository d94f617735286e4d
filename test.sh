#!/usr/bin/env bash
# Installs what is missing, builds from scratch into build/ with warnings as
# errors and runs every test. TAVRO_SANITIZE=1 adds a second build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

jobs=$(nproc)

build_and_test() {
    local dir=$1
    shift
    rm -rf "$dir"
    cmake -S . -B "$dir" -DTAVRO_WERROR=ON "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure
}

build_and_test build
if [ "${TAVRO_SANITIZE:-0}" = "1" ]; then
    build_and_test build-asan -DTAVRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi

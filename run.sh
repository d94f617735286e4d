#!/usr/bin/env bash
# Installs what is missing, builds into build/ when needed and starts Tavro in
# its run folder run/ (settings, snapshots, screenshots and recordings go
# there). Options are passed on: ./run.sh --help lists them.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build
fi
cmake --build build -j"$(nproc)" --target tavro
mkdir -p run
# With no TOS image of their own, users start on the built-in boot ROM.
if [ ! -f run/TavroDefault.ROM ]; then
    build/tavro --write-boot-rom run/TavroDefault.ROM
fi
exec build/tavro --home run "$@"

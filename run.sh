#!/usr/bin/env bash
# Installs what is missing, builds into build/ when needed and starts Tavro.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build
fi
cmake --build build -j"$(nproc)" --target tavro
# With no TOS image of their own, users start on the built-in boot ROM.
if [ ! -f TavroDefault.ROM ]; then
    build/tavro --write-boot-rom TavroDefault.ROM
fi
exec build/tavro "$@"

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
# Earlier versions put the built-in boot ROM here as the default TOS; without
# it the program starts on the free TOS (the boot ROM stays in its ROM list).
if [ -f run/TavroDefault.ROM ]; then
    build/tavro --write-boot-rom run/.boot-rom.tmp
    if cmp -s run/TavroDefault.ROM run/.boot-rom.tmp; then rm -f run/TavroDefault.ROM; fi
    rm -f run/.boot-rom.tmp
fi
exec build/tavro --home run "$@"

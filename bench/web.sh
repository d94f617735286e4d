#!/usr/bin/env bash
# The web build's speed against the native program on the same work: the
# free TOS from power-on with the fast disk, FRAMES frames, unpaced (headless).
# Native and the wasm build under Node run the same command line; the page
# runs fast-forward in headless Chromium for SECONDS and counts its frames.
# Usage: bench/web.sh [FRAMES [SECONDS]]   (after scripts/web.sh and a native build/)
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-3000}
seconds=${2:-20}
export NODE_OPTIONS=--no-experimental-fetch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
args=(--headless --home "$work/home" --rom data/tos/tos-free-256k-uk.img --frames "$frames"
      --fast-disk)
rate() {  # rate NAME COMMAND...: frames per second of one run
    local start end
    start=$(date +%s.%N)
    "${@:2}" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v n="$1" -v f="$frames" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-30s %8.0f frames/s  %6.1f x real time\n", n, f / (e - s), f / (e - s) / 50.05 }'
}
rate native build/tavro "${args[@]}"
rate "wasm under Node" node build-web/program/tavro_node.js "${args[@]}"
# The page (needs the browser driver, which tests/web/run.sh installs).
if [ "${TAVRO_WEB_PAGE_BENCH:-0}" = 1 ]; then
    env -u NODE_OPTIONS node bench/web_page.mjs "$PWD/build-web/site" "$PWD/build-web/node" "$seconds"
fi

#!/usr/bin/env bash
# The web version's tests: builds the site (scripts/web.sh), then runs the
# machine under Node against the native program (build/tavro, built when
# missing), then the page in Debian's Chromium, headless (the pinned browser
# driver installed first; TAVRO_WEB_PAGE_TEST=0 leaves the page out).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
TAVRO_WERROR=1 ./scripts/web.sh
if [ ! -x build/tavro ]; then
    cmake -S . -B build -DTAVRO_WERROR=ON >/dev/null
    cmake --build build -j2 --target tavro
fi
command -v compare >/dev/null || ./scripts/deps.sh imagemagick
golden=tests/video/golden/tos_desktop_stfm.png
status=0
echo "== the machine under Node"
bash tests/web/node_test.sh build/tavro build-web/program/tavro_node.js "$golden" \
    data/tos/tos-free-256k-uk.img || status=1
if [ "${TAVRO_WEB_PAGE_TEST:-1}" = 1 ]; then
    echo "== the page in Chromium"
    node_dir=build-web/node
    command -v npm >/dev/null || ./scripts/deps.sh npm
    mkdir -p "$node_dir"
    cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
    if [ ! -d "$node_dir/node_modules/playwright-core" ]; then
        (cd "$node_dir" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
    fi
    page_start=$SECONDS
    env -u NODE_OPTIONS node tests/web/page_test.mjs "$root/build-web/site" "$root/$golden" \
        "$root/$node_dir" "$root/build/tavro" "$root/data/tos/tos-free-256k-uk.img" || status=1
    echo "== the page test took $((SECONDS - page_start)) s"
fi
exit $status

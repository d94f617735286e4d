#!/usr/bin/env bash
# The web version's tests: builds the site (scripts/web.sh), then runs the
# machine under Node against the native program (build/tavro, built when
# missing); with TAVRO_WEB_PAGE_TEST=1 also the page in headless Chromium
# (the pinned browser driver installed first).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
TAVRO_WERROR=1 ./scripts/web.sh
if [ ! -x build/tavro ]; then
    cmake -S . -B build -DTAVRO_WERROR=ON >/dev/null
    cmake --build build -j2 --target tavro
fi
command -v compare >/dev/null || apt-get install -y -q -o DPkg::Lock::Timeout=900 imagemagick
golden=tests/video/golden/tos_desktop_stfm.png
status=0
echo "== the machine under Node"
bash tests/web/node_test.sh build/tavro build-web/program/tavro_node.js "$golden" \
    data/tos/tos-free-256k-uk.img || status=1
# The page in Chromium (tests/web/page_test.mjs) is not run yet: the page
# stops at its first suspension (see the README's web section).
if [ "${TAVRO_WEB_PAGE_TEST:-0}" = 1 ]; then
    echo "== the page in Chromium"
    node_dir=build-web/node
    mkdir -p "$node_dir"
    cp tests/web/package.json tests/web/package-lock.json "$node_dir/"
    if [ ! -d "$node_dir/node_modules/playwright-core" ]; then
        (cd "$node_dir" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
    fi
    env -u NODE_OPTIONS node tests/web/page_test.mjs "$root/build-web/site" "$root/$golden" \
        "$root/$node_dir" || status=1
fi
exit $status

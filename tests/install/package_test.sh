#!/usr/bin/env bash
# `cpack -G DEB` in the build folder: a .deb holding the program, the free
# TOS with its README and licence, the desktop entry, icon and MIME types,
# whose dependencies dpkg-shlibdeps found from the libraries it links.
# Usage: package_test.sh BUILD_DIR
set -u
source "$(dirname "$0")/../shell/check.sh"
build=$(realpath "$1")
for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$build"
cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1
check "cpack succeeds" test $? = 0
deb=$(ls "$work"/tavro_*.deb 2>/dev/null | head -1)
check "package made" test -n "$deb"
if [ -n "$deb" ]; then
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in libsdl2 libpng16 liblzo2 libc6; do
        check "depends on $lib" grep -q "$lib" <<<"$depends"
    done
    dpkg-deb -c "$deb" >"$work/contents"
    for f in usr/bin/tavro usr/share/tavro/tos/tos-free-256k-uk.img usr/share/tavro/tos/COPYING \
        usr/share/tavro/tos/README.md usr/share/applications/tavro.desktop \
        usr/share/icons/hicolor/scalable/apps/tavro.svg usr/share/mime/packages/tavro.xml; do
        check "holds $f" grep -q " \./$f$" "$work/contents"
    done
fi
finish_checks

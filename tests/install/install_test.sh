#!/usr/bin/env bash
# The program installed as a desktop program: `cmake --install` into a
# temporary DESTDIR; the installed program boots the installed free TOS
# headless to the desktop (the golden picture) and prefers it to the source
# tree's copy (a damaged installed copy is refused with a message naming it,
# and the boot ROM runs); the desktop entry validates, the MIME types build
# into a MIME database that maps the disk images, the icon is there.
# Usage: install_test.sh BUILD_DIR GOLDEN_DESKTOP_PNG
set -u
source "$(dirname "$0")/../shell/check.sh"
build=$(realpath "$1")
golden=$(realpath "$2")
for tool in compare desktop-file-validate update-mime-database; do
    command -v $tool >/dev/null || { echo "$tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >install.log 2>&1
check "install succeeds" test $? = 0
usr=$work/root/usr
for f in bin/tavro share/tavro/tos/tos-free-256k-uk.img share/tavro/tos/README.md \
    share/tavro/tos/COPYING share/applications/tavro.desktop \
    share/icons/hicolor/scalable/apps/tavro.svg share/mime/packages/tavro.xml; do
    check "installed: $f" test -s "$usr/$f"
done

mkdir cwd
(cd cwd && XDG_DATA_HOME="$work/xdg" "$usr/bin/tavro" --headless --frames 500 --fast-disk \
    --line-mode 0 --screenshot "$work/desktop.png" 2>"$work/err.txt")
check "installed program exits 0" test $? = 0
check "installed program says nothing" test ! -s err.txt
check "installed program shows the desktop" \
    test "$(compare -metric AE desktop.png "$golden" null: 2>&1)" = 0
check "nothing written in the current folder" test -z "$(ls -A cwd)"

# The installed copy is the one used: damaged, it is refused by name.
printf 'X' | dd of="$usr/share/tavro/tos/tos-free-256k-uk.img" bs=1 seek=4096 conv=notrunc \
    2>/dev/null
(cd cwd && XDG_DATA_HOME="$work/xdg2" "$usr/bin/tavro" --headless --frames 20 2>"$work/err.txt")
check "damaged free TOS: the boot ROM runs" test $? = 0
check "damaged free TOS: message names the installed copy" \
    grep -q "The free TOS $usr/share/tavro/tos/tos-free-256k-uk.img cannot be used" err.txt
check "damaged free TOS: says why" grep -q "checksum is wrong" err.txt

desktop-file-validate "$usr/share/applications/tavro.desktop"
check "desktop entry validates" test $? = 0
check "desktop entry categories" grep -qx "Categories=Game;Emulator;" \
    "$usr/share/applications/tavro.desktop"
mkdir -p mime/packages
cp "$usr/share/mime/packages/tavro.xml" mime/packages/
XDG_DATA_HOME="$work" update-mime-database "$work/mime" 2>mime.log
check "MIME database builds" test $? = 0 -a ! -s mime.log
for ext in st msa dim; do
    check "MIME glob *.$ext" grep -q ":application/x-atari-st.*disk-image:\*\.$ext$" mime/globs2
    check "desktop entry opens *.$ext" grep -q "$(grep ":\*\.$ext$" mime/globs2 | cut -d: -f2)" \
        "$usr/share/applications/tavro.desktop"
done

finish_checks

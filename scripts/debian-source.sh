#!/usr/bin/env bash
# Unpacks pinned Debian source packages for the cross builds (Windows, web).
#
#   scripts/debian-source.sh DEST NAME...
#
# NAME is a key of the table below. Each package is fetched with apt-get
# source through a private apt configuration whose deb-src entries are
# derived from this machine's own apt sources (the system's configuration is
# not touched), its upstream tarball checked against the pinned SHA-256, and
# unpacked with Debian's patches applied into DEST/NAME. A package already
# unpacked there is left as it is, so a second call costs nothing.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 DEST NAME..." >&2
    exit 2
fi
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift

# NAME -> "SOURCE-PACKAGE VERSIONS ORIG-SHA256". Versions are tried in order:
# the mirror may list a security update whose files it does not serve yet,
# and every version named shares the same upstream tarball.
declare -A pinned=(
    [sdl2]="libsdl2 2.26.5+dfsg-1 b3f2c822151804125d08db94c65852f711c2e5df2145a59da120748dc32eb9c3"
    [libpng]="libpng1.6 1.6.39-2+deb12u6,1.6.39-2+deb12u5 a00e9d2f2f664186e4202db9299397f851aea71b36a35e74910b8820e380d441"
    [lzo]="lzo2 2.10-2 c0f892943208266f9b6543b3ae308fab6284c5c90e627931446fb49b4221a072"
    [imgui]="imgui 1.86+ds-1 0dace0e8e57d298eb6e93af12dc19420cb96330832f6495c733b90aeeef11f64"
    [zlib]="zlib 1:1.2.13.dfsg-1+deb12u1,1:1.2.13.dfsg-1 71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1"
    [googletest]="googletest 1.12.1-0.2 81964fe578e9bd7c94dfdb09c8e4d6e6759e19967e397dbea48d1c10e45d0df2"
)

apt_dir="$dest/.apt"
apt_ready=0
prepare_apt() {
    [ "$apt_ready" = 1 ] && return
    # deb-src twins of the machine's deb entries (deb822 and one-line forms).
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        sed -E 's/^Types:.*$/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$f" ] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$apt_dir/sources.list.d/from-lists.list"
    done
    cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
    APT_CONFIG="$apt_dir/apt.conf" apt-get update -q >"$apt_dir/update.log" 2>&1 ||
        { cat "$apt_dir/update.log" >&2; echo "apt-get update of the source lists failed" >&2; exit 1; }
    apt_ready=1
}

for name in "$@"; do
    entry=${pinned[$name]:-}
    if [ -z "$entry" ]; then
        echo "unknown source package: $name" >&2
        exit 2
    fi
    read -r package versions sha <<<"$entry"
    if [ -f "$dest/$name/.unpacked" ]; then
        continue
    fi
    prepare_apt
    work="$dest/.fetch-$name"
    rm -rf "$work" "$dest/$name"
    mkdir -p "$work"
    fetched=""
    for version in ${versions//,/ }; do
        if (cd "$work" && APT_CONFIG="$apt_dir/apt.conf" apt-get source -q --download-only \
                "$package=$version" >"$work/fetch.log" 2>&1); then
            fetched=$version
            break
        fi
        rm -f "$work"/*.dsc "$work"/*.tar.*
    done
    if [ -z "$fetched" ]; then
        cat "$work/fetch.log" >&2
        echo "could not fetch $package ($versions)" >&2
        exit 1
    fi
    orig=$(ls "$work"/*.orig.tar.* | head -1)
    if ! echo "$sha  $orig" | sha256sum -c --status; then
        echo "$package: upstream tarball $(basename "$orig") does not match its pinned SHA-256" >&2
        exit 1
    fi
    (cd "$work" && dpkg-source -x --no-check ./*.dsc "$dest/$name" >"$work/unpack.log" 2>&1) ||
        { cat "$work/unpack.log" >&2; exit 1; }
    echo "$package $fetched" > "$dest/$name/.unpacked"
    rm -rf "$work" "$dest"/*.orig.tar.*
    echo "$name: $package $fetched"
done

#!/usr/bin/env bash
# Installs Debian packages, only those that are missing:
#
#   scripts/deps.sh              what the Linux build and its tests need
#   scripts/deps.sh PACKAGE...   the packages named (the cross builds' own)
#
# Other installs may hold the package lock: it is waited for.
set -euo pipefail

packages=(cmake g++ pkg-config libgtest-dev googletest libbenchmark-dev binutils-m68k-linux-gnu liblzo2-dev libimgui-dev libstb-dev zlib1g-dev libsdl2-dev sox libgl-dev libpng-dev xvfb xserver-xephyr xauth imagemagick xdotool clang-14 libclang-rt-14-dev desktop-file-utils shared-mime-info dpkg-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg dosfstools mtools libasound2-dev)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg -s "$p" 2>/dev/null || true)
    if [[ "$status" != *"Status: install ok installed"* ]]; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q -o DPkg::Lock::Timeout=900
"${sudo[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 "${missing[@]}"

#!/usr/bin/env bash
# Tavro for 64-bit Windows, cross-built on Debian 12 with mingw-w64:
#
#   scripts/windows.sh          installs the Debian packages it needs, builds
#                               the libraries for Windows once (cached in the
#                               build folder), then tavro.exe, the zip and the
#                               installer into build-windows/
#   scripts/windows.sh --test   the same, then the Windows tests under Wine
#
# TAVRO_WINDOWS_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(mkdir -p "${TAVRO_WINDOWS_BUILD:-build-windows}" && cd "${TAVRO_WINDOWS_BUILD:-build-windows}" && pwd)
run_tests=0
[ "${1:-}" = "--test" ] && run_tests=1
jobs=2
mingw=x86_64-w64-mingw32

# --- Debian packages --------------------------------------------------------
scripts/deps.sh cmake make pkg-config dpkg-dev binutils-m68k-linux-gnu g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis zip unzip xvfb xauth \
    imagemagick xdotool libgl1-mesa-dri

# --- Libraries for Windows (static, cached in the build folder) -------------
prefix=$build/prefix
export TAVRO_WINDOWS_PREFIX=$prefix
scripts/windows-deps.sh "$build"

# --- tavro.exe --------------------------------------------------------------
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
export WINEDEBUG=-all
export WINEPREFIX=$build/wine
# zlib's static library: Debian's mingw package also has its DLL, which
# Windows does not have (Wine does, so only the import list tells).
cmake -S . -B "$build/tavro" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAVRO_BENCH=OFF -DTAVRO_WERROR=ON \
    -DZLIB_LIBRARY_RELEASE=/usr/$mingw/lib/libz.a >/dev/null
targets=(tavro)
[ $run_tests = 1 ] && targets+=(windows_tests)
cmake --build "$build/tavro" -j$jobs --target "${targets[@]}"
exe=$build/tavro/tavro.exe
version=$(sed -nE 's/^project\(Tavro VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# --- The zip and the installer ----------------------------------------------
# The program (static: no DLLs), its free TOS, the README and the licences
# of the libraries linked into it.
stage=$build/stage/Tavro
rm -rf "$build/stage"
mkdir -p "$stage/tos" "$stage/licences"
cp "$exe" "$stage/"
$mingw-strip "$stage/tavro.exe"
cp README.md "$stage/"
cp data/tos/tos-free-256k-uk.img data/tos/README.md data/tos/COPYING "$stage/tos/"
cp "$build/src/sdl2/LICENSE.txt" "$stage/licences/SDL2.txt"
cp "$build/src/libpng/LICENSE" "$stage/licences/libpng.txt"
cp "$build/src/lzo/COPYING" "$stage/licences/LZO.txt"
cp "$build/src/imgui/LICENSE.txt" "$stage/licences/DearImGui.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licences/zlib.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
zipfile=$build/tavro-$version-windows-x64.zip
rm -f "$zipfile"
(cd "$build/stage" && zip -qr "$zipfile" Tavro)
setup=$build/tavro-$version-windows-x64-setup.exe
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup" data/windows/tavro.nsi
echo "Made $exe, $zipfile and $setup"

[ $run_tests = 1 ] || exit 0

# --- Tests under Wine -------------------------------------------------------
golden=tests/video/golden/tos_desktop_stfm.png
tos=data/tos/tos-free-256k-uk.img
wineboot -u >/dev/null 2>&1 || true
wine reg delete 'HKCU\Software\Tavro' /f >/dev/null 2>&1 || true
failed=0
# Two at a time, as on Linux (the registry tests take turns).
ctest --test-dir "$build/tavro" -j$jobs --output-on-failure || failed=1
# The Linux program for the snapshot exchange (built when missing).
linux=${TAVRO_LINUX:-build/tavro}
if [ ! -x "$linux" ]; then
    cmake -S . -B build -DTAVRO_WERROR=ON >/dev/null
    cmake --build build -j$jobs --target tavro
    linux=build/tavro
fi
hello=$build/tavro/tests/hostdrive_hello_program.bin
for t in "exchange_test.sh $linux $exe $tos" "hostdrive_test.sh $linux $exe $tos $hello" \
         "faults_test.sh $exe $tos" "installer_test.sh $setup $golden" \
         "window_test.sh $exe $tos $golden"; do
    echo "== ${t%% *}"
    # shellcheck disable=SC2086
    bash tests/windows/$t || failed=1
done
[ $failed = 0 ] && echo "Windows tests passed" || { echo "Windows tests FAILED"; exit 1; }

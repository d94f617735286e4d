#!/usr/bin/env bash
# The libraries Tavro links on Windows, built once from Debian's source
# packages into BUILD/prefix as static libraries (called by scripts/windows.sh):
#
#   scripts/windows-deps.sh BUILD
#
# SDL2, libpng, LZO, Dear ImGui and GoogleTest from their pinned Debian
# sources (scripts/debian-source.sh); zlib from Debian's mingw package. The
# prefix is rebuilt only when this script, the toolchain file or the pinned
# versions change.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=2
mingw=x86_64-w64-mingw32
# Rebuilt only when this script or the toolchain file changes.
prefix=$build/prefix
stamp=$(cat scripts/windows-deps.sh cmake/mingw-w64.cmake scripts/debian-source.sh | sha256sum | cut -c1-16)
export TAVRO_WINDOWS_PREFIX=$prefix
if [ "$(cat "$prefix/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "Building the libraries for Windows into $prefix"
    scripts/debian-source.sh "$build/src" sdl2 libpng lzo imgui googletest
    rm -rf "$prefix" "$build/deps"
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$build/deps"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
           -DCMAKE_INSTALL_PREFIX="$prefix")
    cc=$mingw-gcc-posix
    cxx=$mingw-g++-posix
    zlib=(-DZLIB_LIBRARY=/usr/$mingw/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$mingw/include)

    # LZO: the library's C files, one archive.
    mkdir -p "$build/deps/lzo"
    (cd "$build/deps/lzo" && for c in "$build"/src/lzo/src/*.c; do
        echo "$cc -O2 -I$build/src/lzo/include -I$build/src/lzo -c $c -o $(basename "$c" .c).o"
    done | xargs -P$jobs -I{} sh -c {} && $mingw-ar rcs "$prefix/lib/liblzo2.a" ./*.o)
    cp -r "$build/src/lzo/include/lzo" "$prefix/include/"

    # libpng over Debian's mingw zlib.
    cmake -S "$build/src/libpng" -B "$build/deps/libpng" "${cross[@]}" "${zlib[@]}" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
    cmake --build "$build/deps/libpng" -j$jobs --target install >/dev/null

    # SDL2: video, OpenGL, audio, events, joystick and game controllers;
    # the rest switched off.
    cmake -S "$build/src/sdl2" -B "$build/deps/sdl2" "${cross[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
        -DSDL_TEST=OFF -DSDL_RENDER=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
        -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_HIDAPI=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF \
        -DSDL_DIRECTX=ON -DSDL_WASAPI=ON -DSDL_RENDER_D3D=OFF -DSDL_STATIC_PIC=OFF >/dev/null
    cmake --build "$build/deps/sdl2" -j$jobs --target install >/dev/null
    # A static SDL needs its private libraries at link time. The program has
    # its own main (no SDL_main) and is a console program (no -mwindows).
    pc=$prefix/lib/pkgconfig/sdl2.pc
    private=$(sed -n 's/^Libs\.private: //p' "$pc")
    sed -i -E "/^Libs\.private:/d; s|^(Libs: .*)\$|\1 $private|; s/ -lSDL2main//g; s/ -mwindows//g; s/ -Dmain=SDL_main//g" "$pc"

    # Dear ImGui with its SDL2 and OpenGL 3 back ends.
    mkdir -p "$build/deps/imgui" "$prefix/include/imgui/backends"
    imgui_src=("$build"/src/imgui/imgui{,_draw,_tables,_widgets}.cpp
               "$build"/src/imgui/backends/imgui_impl_{sdl,opengl3}.cpp)
    (cd "$build/deps/imgui" && for c in "${imgui_src[@]}"; do
        echo "$cxx -O2 -std=c++17 -I$build/src/imgui -I$prefix/include/SDL2 -c $c -o $(basename "$c" .cpp).o"
    done | xargs -P$jobs -I{} sh -c {} && $mingw-ar rcs "$prefix/lib/libimgui.a" ./*.o)
    cp "$build"/src/imgui/*.h "$prefix/include/imgui/"
    cp "$build"/src/imgui/backends/imgui_impl_{sdl,opengl3}*.h "$prefix/include/imgui/backends/"
    cat > "$prefix/lib/pkgconfig/imgui.pc" <<PC
Name: imgui
Description: Dear ImGui with its SDL2 and OpenGL 3 back ends
Version: 1.86
Cflags: -I$prefix/include/imgui
Libs: -L$prefix/lib -limgui -lopengl32 -limm32
PC

    # GoogleTest for the tests that run under Wine.
    cmake -S "$build/src/googletest" -B "$build/deps/googletest" "${cross[@]}" -DBUILD_GMOCK=OFF \
        -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$build/deps/googletest" -j$jobs --target install >/dev/null

    rm -rf "$build/deps"
    echo "$stamp" > "$prefix/.stamp"
fi


#!/usr/bin/env bash
# Builds Tavro for the web into build-web/site/ (any static web server serves
# it), and the headless program for Node (build-web/program/tavro_node.js).
#
#   scripts/web.sh          install what is missing, build the libraries once,
#                           build the program, write the site
#
# zlib, libpng, LZO, SDL2 and Dear ImGui are built with Emscripten from
# Debian's source packages (scripts/debian-source.sh) into build-web/prefix,
# which later runs reuse. Emscripten's own ports would need the network.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web"
prefix="$out/prefix"
jobs=${TAVRO_JOBS:-2}

# Debian 12's emscripten (3.1.6), the 68000 cross binutils for the built-in
# ROM, and the browser of the page test.
"$root/scripts/deps.sh" emscripten cmake make binutils-m68k-linux-gnu chromium

# What Debian's emscripten needs here: its JavaScript modules from Debian's
# node folder, and Node 20's fetch off (the loader would take the wasm
# through it and fail on file paths).
export NODE_PATH=/usr/share/nodejs
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -ge 18 ]; then
    export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
fi
# The system cache of prebuilt system libraries is used in place when it can
# be written (emcc adds variants to it); otherwise a copy in build-web/.
system_cache=/usr/share/emscripten/cache
if [ -w "$system_cache" ]; then
    export EM_CACHE="$system_cache"
else
    if [ ! -f "$out/em-cache/.copied" ]; then
        rm -rf "$out/em-cache"
        mkdir -p "$out"
        cp -a "$system_cache" "$out/em-cache"
        : >"$out/em-cache/.copied"
    fi
    export EM_CACHE="$out/em-cache"
fi

# Exceptions on everywhere: the program catches what the standard library
# throws (filesystem, allocation).
cflags="-O2 -fexceptions"

build_libraries() {
    "$root/scripts/debian-source.sh" "$out/src" zlib libpng lzo sdl2 imgui
    mkdir -p "$prefix/include" "$prefix/lib" "$out/obj"
    local src="$out/src"

    # zlib, libpng and LZO: their C files straight into static libraries.
    compile_library() {  # NAME INCLUDES... -- FILES...
        local name=$1
        shift
        local includes=()
        while [ "$1" != -- ]; do includes+=("-I$1"); shift; done
        shift
        local obj="$out/obj/$name"
        rm -rf "$obj"
        mkdir -p "$obj"
        printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
            'emcc '"$cflags"' '"${includes[*]}"' -c "$1" -o "'"$obj"'/$(echo "$1" | tr / _).o"' _ {}
        rm -f "$prefix/lib/lib$name.a"
        emar rcs "$prefix/lib/lib$name.a" "$obj"/*.o
    }
    if [ ! -f "$prefix/lib/libz.a" ]; then
        local zfiles=(adler32 compress crc32 deflate inffast inflate inftrees trees uncompr zutil)
        local list=()
        for f in "${zfiles[@]}"; do list+=("$src/zlib/$f.c"); done
        compile_library z "$src/zlib" -- "${list[@]}"
        cp "$src/zlib/zlib.h" "$src/zlib/zconf.h" "$prefix/include/"
    fi
    if [ ! -f "$prefix/lib/libpng.a" ]; then
        cp "$src/libpng/scripts/pnglibconf.h.prebuilt" "$src/libpng/pnglibconf.h"
        local pfiles=(png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
                      pngtrans pngwio pngwrite pngwtran pngwutil)
        local list=()
        for f in "${pfiles[@]}"; do list+=("$src/libpng/$f.c"); done
        compile_library png "$src/libpng" "$prefix/include" -- "${list[@]}"
        cp "$src/libpng/png.h" "$src/libpng/pngconf.h" "$src/libpng/pnglibconf.h" "$prefix/include/"
    fi
    if [ ! -f "$prefix/lib/liblzo2.a" ]; then
        # Only LZO1X-1 and its safe decompressor, with the library's core.
        local list=()
        for f in lzo_init lzo_ptr lzo_str lzo_util lzo_crc lzo1x_1 lzo1x_d1 lzo1x_d2; do
            list+=("$src/lzo/src/$f.c")
        done
        compile_library lzo2 "$src/lzo/include" "$src/lzo/src" -- "${list[@]}"
        cp -r "$src/lzo/include/lzo" "$prefix/include/"
    fi
    # SDL2 from its sources with its own Emscripten configuration header
    # (SDL_config_emscripten.h; SDL's CMake checks would take minutes of emcc
    # runs): video (WebGL), events, audio (Web Audio), joystick (Gamepad
    # API), no threads.
    if [ ! -f "$prefix/lib/libSDL2.a" ]; then
        local s="$src/sdl2/src" list=() d
        for d in . atomic audio audio/disk audio/dummy audio/emscripten cpuinfo dynapi events \
                file filesystem/emscripten haptic haptic/dummy joystick joystick/emscripten \
                joystick/virtual libm loadso/dlopen locale locale/emscripten misc \
                misc/emscripten power power/emscripten render render/opengles2 render/software \
                sensor sensor/dummy stdlib thread thread/generic timer timer/unix video \
                video/yuv2rgb video/emscripten; do
            list+=("$s/$d"/*.c)
        done
        list+=("$s/hidapi/SDL_hidapi.c")
        compile_library SDL2 "$src/sdl2/include" -- "${list[@]}"
        mkdir -p "$prefix/include/SDL2"
        cp "$src/sdl2/include"/*.h "$prefix/include/SDL2/"
    fi
    # Dear ImGui with its SDL2 and OpenGL 3 (here OpenGL ES 3.0) back ends,
    # installed as the Debian package lays it out (imgui.h, backends/).
    if [ ! -f "$prefix/lib/libimgui.a" ]; then
        local obj="$out/obj/imgui"
        rm -rf "$obj"
        mkdir -p "$obj" "$prefix/include/imgui/backends"
        local files=(imgui imgui_draw imgui_tables imgui_widgets backends/imgui_impl_sdl
                     backends/imgui_impl_opengl3)
        printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c \
            'em++ '"$cflags"' -I"'"$src/imgui"'" -I"'"$prefix/include/SDL2"'" -c "'"$src/imgui"'/$1.cpp" -o "'"$obj"'/$(basename "$1").o"' _ {}
        emar rcs "$prefix/lib/libimgui.a" "$obj"/*.o
        cp "$src/imgui"/*.h "$prefix/include/imgui/"
        cp "$src/imgui/backends"/imgui_impl_sdl.h "$src/imgui/backends"/imgui_impl_opengl3*.h \
            "$prefix/include/imgui/backends/"
    fi
}

build_libraries

# The program: the page and the Node build of the headless program. Tools
# built for the build itself run under plain Node (emcmake's default adds a
# flag Node 20 refuses).
emcmake cmake -S "$root" -B "$out/program" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTAVRO_BENCH=OFF -DTAVRO_WEB_PREFIX="$prefix" ${TAVRO_WERROR:+-DTAVRO_WERROR=ON} \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node >/dev/null
cmake --build "$out/program" -j "$jobs" --target tavro tavro_node

# The site: the page, its script and the program, the free TOS with its
# README and licence (the program reads the TOS from its own file system).
site="$out/site"
rm -rf "$site"
mkdir -p "$site/tos"
cp "$root/web/index.html" "$root/web/tavro-page.js" "$root/web/tavro-audio.js" "$site/"
cp "$out/program/tavro.js" "$out/program/tavro.wasm" "$site/"
cp "$root/data/tos/tos-free-256k-uk.img" "$root/data/tos/README.md" "$root/data/tos/COPYING" \
    "$site/tos/"
echo "The site is in $site: serve that folder, for example with"
echo "  python3 -m http.server --bind 127.0.0.1 8000 --directory $site"

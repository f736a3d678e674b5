#!/usr/bin/env bash
# Cross-builds brindlex.exe for 64-bit Windows with mingw-w64 on Debian 12.
# libogg, libvorbis and libtheora are built as static libraries from Debian's
# source packages, fetched by tools/debian-source.sh from the machine's own Debian
# sources. The result: build-windows/brindlex.exe
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. ./deps.sh
brindlex_install_deps

work="$root/build-windows"
prefix="$work/deps"
host=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$work/src" "$prefix"

if [ ! -f "$prefix/lib/libtheora.a" ]; then
    echo "== fetching the sources of libogg, libvorbis and libtheora"
    tools/debian-source.sh "$work/src" libogg libvorbis libtheora >/dev/null

    build_library() {  # name, configure arguments...
        local name=$1
        shift
        local tarball
        tarball=$(ls "$work/src/${name}"_*.orig.tar.*)
        rm -rf "$work/src/$name" && mkdir "$work/src/$name"
        tar -xf "$tarball" -C "$work/src/$name" --strip-components=1
        echo "== building $name for Windows"
        (cd "$work/src/$name" && PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
            ./configure -q --host=$host --prefix="$prefix" --disable-shared --enable-static "$@" >/dev/null)
    }
    build_library libogg
    make -s -C "$work/src/libogg" -j "$jobs" install >/dev/null
    build_library libvorbis --with-ogg="$prefix"
    make -s -C "$work/src/libvorbis" -j "$jobs" install >/dev/null
    build_library libtheora --with-ogg="$prefix" --with-vorbis="$prefix" --disable-examples \
        --disable-oggtest --disable-vorbistest --disable-sdltest
    # Its doc/ does not build from Debian's tarball: only the library and headers.
    make -s -C "$work/src/libtheora/lib" -j "$jobs" install >/dev/null
    make -s -C "$work/src/libtheora/include" install >/dev/null
    make -s -C "$work/src/libtheora" install-pkgconfigDATA >/dev/null
fi

echo "== building the icon generator for this machine"
g++ -std=c++17 -O2 -o "$work/make_icons" res/make_icons.cpp

echo "== building brindlex.exe"
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
    cmake -S . -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBRINDLEX_HOST_MAKE_ICONS="$work/make_icons" >/dev/null
cmake --build "$work/cmake" -j "$jobs"
cp "$work/cmake/brindlex.exe" "$work/brindlex.exe"
echo "built $work/brindlex.exe"

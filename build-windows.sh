#!/usr/bin/env bash
# Cross-builds brindlex.exe for 64-bit and 32-bit Windows with mingw-w64 on Debian 12, from the
# same source:
#   ./build-windows.sh          both: build-windows/x86_64/brindlex.exe and
#                               build-windows/i686/brindlex.exe
#   ./build-windows.sh i686     one of them (x86_64 or i686)
#   BRINDLEX_WERROR=ON ./build-windows.sh   compiler warnings fail the build (./test.sh does this)
# libogg, libvorbis and libtheora are built for each as static libraries from Debian's source
# packages, fetched by tools/debian-source.sh from the machine's own Debian sources.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
. ./deps.sh
# The cross compilers, the icon generator's compiler and what fetches and unpacks the sources.
brindlex_install_deps build-essential cmake pkg-config python3 xz-utils g++-mingw-w64-x86-64 \
    g++-mingw-w64-i686

architectures=("$@")
[ ${#architectures[@]} -eq 0 ] && architectures=(x86_64 i686)
for arch in "${architectures[@]}"; do
    case $arch in
    x86_64 | i686) ;;
    *)
        echo "usage: $0 [x86_64|i686]..." >&2
        exit 2
        ;;
    esac
done

work="$root/build-windows"
jobs=$(nproc)
mkdir -p "$work/src"

echo "== building the icon and text generators for this machine"
g++ -std=c++17 -O2 -o "$work/make_icons" res/make_icons.cpp
g++ -std=c++17 -O2 -o "$work/make_cp932_header" res/make_cp932_header.cpp

build_libraries() {  # arch: static libogg, libvorbis and libtheora in build-windows/ARCH/deps
    local arch=$1 host=$1-w64-mingw32
    local prefix="$work/$arch/deps" sources="$work/$arch/src"
    mkdir -p "$sources" "$prefix"
    local tarballs
    mapfile -t tarballs < <(tools/debian-source.sh "$work/src" libogg libvorbis libtheora)

    unpack_and_configure() {  # tarball, name, configure arguments...
        local tarball=$1 name=$2
        shift 2
        rm -rf "${sources:?}/$name" && mkdir "$sources/$name"
        tar -xf "$tarball" -C "$sources/$name" --strip-components=1
        echo "== building $name for $host"
        (cd "$sources/$name" && PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
            ./configure -q --host="$host" --prefix="$prefix" --disable-shared --enable-static \
            "$@" >/dev/null)
    }
    unpack_and_configure "${tarballs[0]}" libogg
    make -s -C "$sources/libogg" -j "$jobs" install >/dev/null
    unpack_and_configure "${tarballs[1]}" libvorbis --with-ogg="$prefix"
    make -s -C "$sources/libvorbis" -j "$jobs" install >/dev/null
    unpack_and_configure "${tarballs[2]}" libtheora --with-ogg="$prefix" --with-vorbis="$prefix" \
        --disable-examples --disable-oggtest --disable-vorbistest --disable-sdltest
    # Its doc/ does not build from Debian's tarball: only the library and headers.
    make -s -C "$sources/libtheora/lib" -j "$jobs" install >/dev/null
    make -s -C "$sources/libtheora/include" install >/dev/null
    make -s -C "$sources/libtheora" install-pkgconfigDATA >/dev/null
}

for arch in "${architectures[@]}"; do
    prefix="$work/$arch/deps"
    [ -f "$prefix/lib/libtheora.a" ] || build_libraries "$arch"
    echo "== building brindlex.exe for $arch"
    PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
        cmake -S . -B "$work/$arch/cmake" -DCMAKE_BUILD_TYPE=Release \
        -DBRINDLEX_WERROR="${BRINDLEX_WERROR:-OFF}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DBRINDLEX_HOST_MAKE_ICONS="$work/make_icons" \
        -DBRINDLEX_HOST_MAKE_CP932_HEADER="$work/make_cp932_header" >/dev/null
    cmake --build "$work/$arch/cmake" -j "$jobs"
    cp "$work/$arch/cmake/brindlex.exe" "$work/$arch/brindlex.exe"
    echo "built $work/$arch/brindlex.exe"
done

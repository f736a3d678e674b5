#!/usr/bin/env bash
# Builds libogg, libvorbis and libtheora from Debian's source packages with the
# fuzz build's instrumentation and sanitizers, so that the fuzzers see inside
# them. Static libraries, headers and pkg-config files go to BUILD_DIR/deps;
# a second run finds them there and builds nothing.
#   fuzz/build-libs.sh BUILD_DIR      prints the pkg-config directory
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
prefix="$build/deps"
pkgconfig="$prefix/lib/pkgconfig"
if [ -f "$prefix/lib/libtheora.a" ]; then
    echo "$pkgconfig"
    exit 0
fi

sources="$build/deps-src"
jobs=$(nproc)
mkdir -p "$sources" "$prefix"
mapfile -t tarballs < <("$here/../tools/debian-source.sh" "$sources/debian" libogg libvorbis libtheora)

# As the fuzz build compiles our own code (CMakeLists.txt with BRINDLEX_FUZZ), but
# with the undefined-behaviour checks recoverable, so that fuzz/ubsan-libs.supp can
# name the few idioms of these libraries that are harmless (run.sh halts on any other).
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined"
# Two idioms these libraries use on every input, valid file or not: shifts of
# negative values and into the sign bit (their fixed-point arithmetic; our
# compilers treat them as two's complement), and arrays declared with 2
# elements that are allocated longer (AddressSanitizer still checks every
# access against the allocation).
flags="$flags -fno-sanitize=shift,bounds"
build_library() {  # tarball, name, configure arguments...
    local tarball=$1 name=$2
    shift 2
    rm -rf "${sources:?}/$name" && mkdir "$sources/$name"
    tar -xf "$tarball" -C "$sources/$name" --strip-components=1
    (cd "$sources/$name" && CC=clang CFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined" \
        PKG_CONFIG_LIBDIR="$pkgconfig" PKG_CONFIG_PATH="" \
        ./configure -q --prefix="$prefix" --disable-shared --enable-static "$@" >/dev/null)
}
echo "== building libogg, libvorbis and libtheora instrumented for fuzzing" >&2
log="$sources/build.log"
{
    build_library "${tarballs[0]}" libogg
    make -s -C "$sources/libogg" -j "$jobs" install
    build_library "${tarballs[1]}" libvorbis --with-ogg="$prefix"
    make -s -C "$sources/libvorbis/lib" -j "$jobs" install
    make -s -C "$sources/libvorbis/include" install
    make -s -C "$sources/libvorbis" install-pkgconfigDATA
    # The C paths rather than the hand-written assembly, which no sanitizer sees.
    build_library "${tarballs[2]}" libtheora --with-ogg="$prefix" --with-vorbis="$prefix" \
        --disable-asm --disable-examples --disable-oggtest --disable-vorbistest --disable-sdltest
    # Its doc/ does not build from Debian's tarball: only the library and headers.
    make -s -C "$sources/libtheora/lib" -j "$jobs" install
    make -s -C "$sources/libtheora/include" install
    make -s -C "$sources/libtheora" install-pkgconfigDATA
} >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    exit 1
}
echo "$pkgconfig"

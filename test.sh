#!/usr/bin/env bash
# Builds brindlex and runs all its tests: a plain build (its end-to-end tests run
# a second time beside one busy process per core), the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the Windows cross builds run
# under Wine, and a short fuzz run. In every build a compiler warning is an error.
#   ./test.sh            everything (about ten minutes on 15 cores, twenty on 2)
#   FUZZ_SECONDS=10 ./test.sh   a shorter fuzz run: 10 s for both fuzzers together
set -euo pipefail
cd "$(dirname "$0")"
. ./deps.sh
# shellcheck disable=SC2119  # no packages named: all of BRINDLEX_PACKAGES
brindlex_install_deps

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== plain build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEX_TESTS=ON \
    -DBRINDLEX_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== the end-to-end tests of the plain build again, beside one busy process per core"
tests/busy.sh ctest --test-dir build --output-on-failure -j "$jobs" -L e2e

echo "== shellcheck on the scripts, clang-format and clang-tidy (.clang-tidy) on the sources"
mapfile -t scripts < <(find . -path './build*' -prune -o -name '*.sh' -print)
shellcheck .ci/run "${scripts[@]}"
find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format --dry-run -Werror
# Every source of ours but the benchmarks and fuzzers; the tests with their own checks
# (tests/.clang-tidy).
run-clang-tidy -p build -quiet -j "$jobs" \
    "^$PWD/(?!build|bench/|fuzz/|tools/test_)" \
    >build/clang-tidy.log 2>&1 || { cat build/clang-tidy.log; exit 1; }

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLEX_SANITIZE=ON -DBRINDLEX_TESTS=ON \
    -DBRINDLEX_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== the player alone with clang, as a packager builds it: no tests, installed to a prefix"
rm -rf build-clang/prefix
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DBRINDLEX_TESTS=OFF \
    -DBRINDLEX_WERROR=ON -DCMAKE_INSTALL_PREFIX="$PWD/build-clang/prefix" >/dev/null
cmake --build build-clang -j "$jobs"
cmake --install build-clang >/dev/null
# The Japanese texts must be in code page 932 in the binary ("不正" of the header error).
LC_ALL=C grep -q "$(printf '\x95\x73\x90\xb3')" build-clang/prefix/bin/brindlex ||
    { echo "build-clang/prefix/bin/brindlex: texts not in code page 932" >&2; exit 1; }
# It holds none of the test seam, which only tests, benchmarks and fuzzers link.
tests/no_test_seam.sh build-clang/prefix/bin/brindlex
# It is linked only against the libraries it calls.
unused=$(ldd -u build-clang/prefix/bin/brindlex) ||
    { printf 'build-clang/prefix/bin/brindlex: %s\n' "$unused" >&2; exit 1; }

echo "== the tests built with clang and run (the end-to-end tests run in the builds above)"
CC=clang CXX=clang++ cmake -S . -B build-clang-tests -DCMAKE_BUILD_TYPE=Release \
    -DBRINDLEX_TESTS=ON -DBRINDLEX_WERROR=ON >/dev/null
cmake --build build-clang-tests -j "$jobs"
ctest --test-dir build-clang-tests --output-on-failure -j "$jobs" -LE e2e

echo "== Windows: cross-building the 64-bit and 32-bit brindlex.exe against the Windows headers"
BRINDLEX_WERROR=ON ./build-windows.sh
echo "== Windows: both exes under Wine"
python3 -B tests/windows/wine_test.py --makeogg build/tools/makeogg \
    --work-dir build-windows/wine-test \
    --blt-check build-windows/x86_64/cmake/tests/windows/blt_clipper_check.exe \
    --mode-change build-windows/x86_64/cmake/tests/windows/mode_change.exe \
    build-windows/x86_64/brindlex.exe build-windows/i686/brindlex.exe

echo "== fuzzing the decoder and the whole program for ${fuzz_seconds} s"
# libogg, libvorbis and libtheora instrumented too, built once into build-fuzz/deps.
fuzz_pkgconfig=$(fuzz/build-libs.sh build-fuzz)
# A cache configured before those libraries existed keeps the system's.
grep -qs "${fuzz_pkgconfig%/pkgconfig}/libogg.a" build-fuzz/CMakeCache.txt || rm -f build-fuzz/CMakeCache.txt
PKG_CONFIG_PATH="$fuzz_pkgconfig" CC=clang CXX=clang++ cmake -S . -B build-fuzz \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEX_FUZZ=ON -DBRINDLEX_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_decoder fuzz_player makeogg
fuzz/run.sh build-fuzz decoder $((fuzz_seconds / 2))
fuzz/run.sh build-fuzz player $((fuzz_seconds - fuzz_seconds / 2))

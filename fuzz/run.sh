#!/usr/bin/env bash
# Runs one fuzzer: first over its kept regression inputs, then for the given
# number of seconds from a corpus seeded by the generator.
#   fuzz/run.sh BUILD_DIR decoder|player SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)  # absolute: the player fuzzer works in a directory of its own
target=$2
seconds=$3
here=$(cd "$(dirname "$0")" && pwd)
corpus="$build/fuzz-corpus-$target"
mkdir -p "$corpus"
if [ -z "$(ls -A "$corpus")" ]; then
    make="$build/tools/makeogg"
    "$make" --frames 3 "$corpus/plain.ogg"
    "$make" --frames 3 --vorbis "$corpus/vorbis.ogg"
    "$make" --frames 3 --vorbis --vorbis-first --extra-stream "$corpus/three-streams.ogg"
    "$make" --frames 2 --second-theora "$corpus/two-theora.ogg"
    "$make" --frames 4 --size 34x18 --offset 3,5 "$corpus/odd.ogg"
    "$make" --frames 3 --pixel-format 444 --size 32x32 "$corpus/444.ogg"
    "$make" --frames 3 --pixel-format 422 --size 32x32 "$corpus/422.ogg"
    "$make" --frames 6 --frames-per-page 4 --zero-length-every 2 "$corpus/many-a-page.ogg"
    "$make" --end-after-headers --vorbis "$corpus/headers-only.ogg"
fi
export ASAN_OPTIONS=detect_leaks=1
# Our own code stops at its first report whatever these say; the libraries'
# reports are recoverable so that their harmless idioms can be named.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan-libs.supp"
fuzzer="$build/fuzz/fuzz_$target"
# Inputs that once found a fault stay as regression cases.
regressions="$here/regressions/$target"
if [ -n "$(ls -A "$regressions" 2>/dev/null)" ]; then
    "$fuzzer" -runs=0 "$regressions"/*
fi
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/$target-" "$corpus"

#!/usr/bin/env bash
# Runs the decoder fuzzer: first over the kept regression inputs, then for the
# given number of seconds from a corpus seeded by the generator.
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus="$build/fuzz-corpus"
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
export UBSAN_OPTIONS=print_stacktrace=1
fuzzer="$build/fuzz/fuzz_decoder"
# Inputs that once found a fault stay as regression cases.
if [ -n "$(ls -A "$here/regressions" 2>/dev/null)" ]; then
    "$fuzzer" -runs=0 "$here"/regressions/*
fi
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/" "$corpus"

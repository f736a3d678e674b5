#!/usr/bin/env bash
# CPU time (player + its X server) and peak memory of playing a 640x480 25 fps
# clip under Xvfb: brindlex, ffplay -an (Debian's ffmpeg, a benchmark
# dependency only) and our two floor programs (converting with SDL, and with
# libyuv), at the same time, each on its own Xvfb; prints the ratios against the
# goals and whether they are met.
#   bench/playback_cpu.sh [BUILD_DIR] [SECONDS]     (default: build, 60)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${2:-60}
# shellcheck source=../deps.sh
. "$repo/deps.sh"
brindlex_install_deps $BRINDLEX_BENCH_PACKAGES
for tool in "$build/brindlex" "$build/bench/present_floor" "$build/bench/present_floor_libyuv" \
    "$build/tools/makeogg"; do
    [ -x "$tool" ] || { echo "missing $tool: build brindlex first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/makeogg" --demo --seconds "$seconds" "$work/test.ogg" >/dev/null
python3 -B "$repo/bench/playback_cpu.py" --brindlex "$build/brindlex" \
    --floor "$build/bench/present_floor" --libyuv-floor "$build/bench/present_floor_libyuv" --clip "$work/test.ogg" --seconds "$seconds"

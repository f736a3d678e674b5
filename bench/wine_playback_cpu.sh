#!/usr/bin/env bash
# CPU of each Windows exe against its floor program (blit_floor.exe: decode,
# convert, Blt through a clipper) under Wine, side by side, with Wine's GDI
# renderer and with its default one, both architectures, RUNS times each;
# prints the exe/floor ratios (exe + wineserver + X server) and their
# min/median/max.
#   bench/wine_playback_cpu.sh [BUILD_DIR] [SECONDS] [RUNS]   (default: build, 60, 3)
# Needs ./build-windows.sh first, and BUILD_DIR's makeogg for the clip.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${2:-60}
runs=${3:-3}
windows="$repo/build-windows"
for tool in "$build/tools/makeogg" "$windows/x86_64/brindlex.exe" "$windows/i686/brindlex.exe" \
    "$windows/x86_64/cmake/bench/blit_floor.exe" "$windows/i686/cmake/bench/blit_floor.exe"; do
    [ -f "$tool" ] || { echo "missing $tool: build brindlex and run ./build-windows.sh first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/makeogg" --demo --seconds "$seconds" "$work/test.ogg" >/dev/null
python3 -B "$repo/bench/wine_playback_cpu.py" --windows-build "$windows" --clip "$work/test.ogg" \
    --seconds "$seconds" --runs "$runs"

#!/usr/bin/env bash
# Time from exec to the first correct picture of a 640x480 clip under Xvfb:
# brindlex (also with an empty GPU device node), its peers ffplay -an, mpv
# --vo=x11 and GStreamer's playbin (benchmark dependencies only), our floor
# program and the same floor through SDL 2, started together, each on its own
# Xvfb, ROUNDS rounds, with a warm and with a cold fontconfig cache (MODES:
# warm, cold or warm,cold); prints the ratios against the goals (min, median
# and max of the rounds, the verdict by the median). BASELINE, another
# brindlex or the build folder of one (an older build), is timed in the same
# rounds, for a before-and-after side by side.
# Needs root for the private mount namespaces.
#   bench/first_picture.sh [BUILD_DIR [ROUNDS [MODES [BASELINE]]]]  (default: build, 15, warm,cold)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
rounds=${2:-15}
modes=${3:-warm,cold}
baseline=()
if [ -n "${4:-}" ]; then
    if [ -d "$4" ]; then baseline=(--baseline "$4/brindlex"); else baseline=(--baseline "$4"); fi
    [ -x "${baseline[1]}" ] || { echo "missing ${baseline[1]}" >&2; exit 1; }
fi
# shellcheck source=../deps.sh
. "$repo/deps.sh"
# shellcheck disable=SC2086  # a list of package names
brindlex_install_deps $BRINDLEX_BENCH_PACKAGES
for tool in "$build/brindlex" "$build/bench/first_picture_floor" \
    "$build/bench/first_picture_floor_sdl" "$build/tools/makeogg"; do
    [ -x "$tool" ] || { echo "missing $tool: build brindlex first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/makeogg" --demo --seconds 10 "$work/test.ogg" >/dev/null
python3 -B "$repo/bench/first_picture.py" --brindlex "$build/brindlex" \
    --floor "$build/bench/first_picture_floor" --sdl-floor "$build/bench/first_picture_floor_sdl" \
    --clip "$work/test.ogg" --rounds "$rounds" \
    --modes "$modes" "${baseline[@]}"

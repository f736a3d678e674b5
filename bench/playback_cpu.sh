#!/usr/bin/env bash
# CPU time (player + its X server) and peak memory of playing a 640x480 25 fps
# clip under Xvfb: brindlex, its peers ffplay -an, mpv --vo=x11 and GStreamer's
# playbin (benchmark dependencies only) and our three floor programs, at the
# same time, each on its own Xvfb, ROUNDS times; prints each round's ratios and
# their ranges against the goals. Given a SIZE smaller than 640x480, brindlex
# plays a clip of that size beside the floor that converts only the picture.
#   bench/playback_cpu.sh [BUILD_DIR [SECONDS [ROUNDS [SIZE]]]]
#   (default: build, 60, 3, 640x480)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${2:-60}
rounds=${3:-3}
size=${4:-640x480}
# shellcheck source=../deps.sh
. "$repo/deps.sh"
# shellcheck disable=SC2086  # a list of package names
brindlex_install_deps $BRINDLEX_BENCH_PACKAGES
for tool in "$build/brindlex" "$build/bench/present_floor" "$build/bench/present_floor_libyuv" \
    "$build/bench/present_floor_direct" "$build/tools/makeogg"; do
    [ -x "$tool" ] || { echo "missing $tool: build brindlex first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=()
if [ "$size" = 640x480 ]; then
    "$build/tools/makeogg" --demo --seconds "$seconds" "$work/test.ogg" >/dev/null
else
    if ! [[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || [ "${BASH_REMATCH[1]}" -gt 640 ] ||
        [ "${BASH_REMATCH[2]}" -gt 480 ]; then
        echo "SIZE: WxH, at most 640x480" >&2
        exit 2
    fi
    "$build/tools/makeogg" --size "$size" --digits --vorbis --seconds "$seconds" \
        "$work/test.ogg" >/dev/null
    small=(--small)
fi
python3 -B "$repo/bench/playback_cpu.py" --brindlex "$build/brindlex" \
    --floor "$build/bench/present_floor" --libyuv-floor "$build/bench/present_floor_libyuv" \
    --direct-floor "$build/bench/present_floor_direct" --clip "$work/test.ogg" \
    --seconds "$seconds" --rounds "$rounds" "${small[@]}"

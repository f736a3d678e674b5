#!/usr/bin/env bash
# The converter's benchmark on the Linux build and on both Windows builds under
# Wine, RUNS times in turns, on the same real frames (the first 50 of a
# generated 640x480 clip). Prints each run's ratios and their min/median/max,
# with the load average at the start and the end.
#   bench/convert_bench.sh [BUILD_DIR] [RUNS]     (default: build, 3)
# Linux: our converter against libyuv's I420ToARGB, in one process. libyuv is
# not built for Windows, so a Windows build's ratio is its own time against the
# Linux libyuv time of the run just before it: its time over the Linux time of
# our same converter (the toolchain's and Wine's share), times the Linux ratio.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${2:-3}
windows="$repo/build-windows"
for tool in "$build/bench/convert_bench" "$build/tools/makeogg" \
    "$windows/x86_64/cmake/bench/convert_bench.exe" "$windows/i686/cmake/bench/convert_bench.exe"; do
    [ -x "$tool" ] || [ -f "$tool" ] || {
        echo "missing $tool: build brindlex and run ./build-windows.sh first" >&2
        exit 1
    }
done
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# The private prefix's server, which lingers after the last exe, ends before it goes.
trap 'wineserver -w 2>/dev/null; rm -rf "$work"' EXIT
"$build/tools/makeogg" --demo --detail --seconds 3 "$work/clip.ogg" >/dev/null
# Debian's loaders for 64-bit and 32-bit exes.
declare -A loader=([x86_64]=/usr/lib/wine/wine64 [i686]=/usr/lib/wine/wine)

ms_of_ours() { awk '/^ours \(/ { print $3; exit }'; }
ms_of_libyuv() { awk '/^libyuv I420ToARGB/ { print $3; exit }'; }

load() { awk '{ print "load average", $1, $2, $3 }' /proc/loadavg; }
# The Linux run's other figures, each against libyuv's conversion into the same format.
others=("sse2" "plain" "RGB565" "RGB888 (24-bit)" "XRGB2101010")
ms_of() { awk -v name="$1" 'index($0, name) == 1 { print $(NF - 3); exit }'; }
ratio_of() { awk -v a="$(ms_of "$1" <<<"$3")" -v b="$(ms_of "$2" <<<"$3")" 'BEGIN { printf "%.3f", a / b }'; }

echo "start: $(load)"
declare -A ratios
for run in $(seq "$runs"); do
    linux=$("$build/bench/convert_bench" "$work/clip.ogg")
    linux_ours=$(ms_of_ours <<<"$linux")
    linux_libyuv=$(ms_of_libyuv <<<"$linux")
    linux_ratio=$(awk '/ratio ours \(.*\/ libyuv I420ToARGB/ { print $NF }' <<<"$linux")
    kernel=$(awk '/^ours \(/ { print $2; exit }' <<<"$linux")
    echo "run $run: Linux ours $kernel $linux_ours ms, libyuv $linux_libyuv ms: ratio $linux_ratio"
    ratios[linux]+=" $linux_ratio"
    for other in "${others[@]}"; do
        case $other in
            sse2 | plain) ratios[$other]+=" $(ratio_of "ours ($other)" "libyuv I420ToARGB" "$linux")" ;;
            *) ratios[$other]+=" $(ratio_of "ours $other" "libyuv $other" "$linux")" ;;
        esac
    done
    for arch in x86_64 i686; do
        output=$(cd "$work" && "${loader[$arch]}" \
            "$windows/$arch/cmake/bench/convert_bench.exe" clip.ogg 2>/dev/null)
        ours=$(ms_of_ours <<<"$output")
        kernel=$(awk '/^ours \(/ { print $2; exit }' <<<"$output")
        ratio=$(awk -v a="$ours" -v b="$linux_ours" -v r="$linux_ratio" \
            'BEGIN { printf "%.3f", a / b * r }')
        echo "run $run: $arch under Wine ours $kernel $ours ms, against Linux ours" \
            "$(awk -v a="$ours" -v b="$linux_ours" 'BEGIN { printf "%.3f", a / b }'): ratio $ratio"
        ratios[$arch]+=" $ratio"
    done
done
range() {
    # shellcheck disable=SC2086
    printf '%s\n' ${ratios[$1]} | sort -g | awk -v name="$2" \
        '{ v[NR] = $1 } END { printf "  %-22s %.3f / %.3f / %.3f\n", name, v[1], v[int((NR + 1) / 2)], v[NR] }'
}
echo "end: $(load)"
echo "ratio to libyuv I420ToARGB a frame (goal at most 1.3), min / median / max of $runs runs:"
for build_name in linux x86_64 i686; do
    range "$build_name" "$build_name"
done
echo "Linux, each against libyuv into the same format, min / median / max of $runs runs:"
for other in "${others[@]}"; do
    case $other in
        sse2 | plain) range "$other" "ours ($other) / ARGB" ;;
        *) range "$other" "$other" ;;
    esac
done

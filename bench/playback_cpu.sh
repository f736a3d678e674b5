#!/usr/bin/env bash
# CPU time (user + system) and peak memory of brindlex playing a 60 s and a
# 10 s 640x480 25 fps demo clip in its window under Xvfb, measured with
# /usr/bin/time -v. The window is closed one second after each clip ends.
#   bench/playback_cpu.sh [BUILD_DIR]     (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
for tool in "$build/brindlex" "$build/tools/makeogg" /usr/bin/time; do
    [ -x "$tool" ] || { echo "missing $tool (build brindlex; Debian package time)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # seconds -> "user system peak_kb"
    local seconds=$1 dir="$work/$1s"
    mkdir "$dir"
    "$build/tools/makeogg" --demo --seconds "$seconds" "$dir/test.ogg" >&2
    python3 "$repo/tests/e2e/xdisplay.py" play --cwd "$dir" --close-after $((seconds + 1)) \
        -- /usr/bin/time -v -o "$dir/time.txt" "$build/brindlex" >&2
    awk -F': ' '/User time/ {u = $2} /System time/ {s = $2}
        /Maximum resident set size/ {m = $2} END {print u, s, m}' "$dir/time.txt"
}

read -r user60 sys60 rss60 < <(measure 60)
read -r user10 sys10 rss10 < <(measure 10)
awk -v u60="$user60" -v s60="$sys60" -v m60="$rss60" -v u10="$user10" -v s10="$sys10" \
    -v m10="$rss10" 'BEGIN {
    printf "clip   user s  system s  user+system s  per minute of video  peak RSS\n"
    printf "60 s  %7.2f  %8.2f  %13.2f  %17.2f s  %6.1f MiB\n", u60, s60, u60 + s60,
        u60 + s60, m60 / 1024
    printf "10 s  %7.2f  %8.2f  %13.2f  %17.2f s  %6.1f MiB\n", u10, s10, u10 + s10,
        (u10 + s10) * 6, m10 / 1024
    printf "peak RSS 60 s / 10 s: %.3f (memory must not grow with the clip length)\n", m60 / m10
    printf "CPU per minute against the 8-9 s floor of uploading and presenting: %.2f x 8.5 s\n",
        (u60 + s60) / 8.5
}'

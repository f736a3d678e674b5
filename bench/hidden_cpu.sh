#!/usr/bin/env bash
# CPU time (player + its X server) of brindlex playing a 640x480 25 fps clip
# while its window is minimised, and unmapped, against in view: three at once,
# each on its own Xvfb, ROUNDS rounds of SECONDS; prints the ratios against the
# goal (at most 0.75).
#   bench/hidden_cpu.sh [BUILD_DIR [SECONDS [ROUNDS]]]     (default: build, 30, 3)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
seconds=${2:-30}
rounds=${3:-3}
# shellcheck source=../deps.sh
. "$repo/deps.sh"
brindlex_install_deps xvfb xdotool openbox python3
for tool in "$build/brindlex" "$build/tools/makeogg"; do
    [ -x "$tool" ] || { echo "missing $tool: build brindlex first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Long enough for the set-up, the hiding and the stretch measured.
"$build/tools/makeogg" --demo --seconds $((seconds + 15)) "$work/test.ogg" >/dev/null
python3 -B "$repo/bench/hidden_cpu.py" --brindlex "$build/brindlex" --clip "$work/test.ogg" \
    --seconds "$seconds" --rounds "$rounds"

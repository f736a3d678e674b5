#!/usr/bin/env bash
# Installs what brindlex needs, builds it (in build/, shared with test.sh) and plays test.ogg
# from the current folder or DIR, making the demo clip there when it has none.
# With no display it plays under Xvfb and saves screenshots of the window.
#   ./play.sh [DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")" && pwd)
play_dir=$(cd "${1:-.}" && pwd)
build="$repo/build"

echo "== checking the Debian packages brindlex needs"
# shellcheck source=deps.sh
. "$repo/deps.sh"
packages="$BRINDLEX_BUILD_PACKAGES"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    packages="$packages $BRINDLEX_HEADLESS_PACKAGES"
fi
# shellcheck disable=SC2086
brindlex_install_deps $packages

echo "== building brindlex in $build"
mkdir -p "$build"
build_log="$build/play-build.log"
# A new build leaves the tests out (they need more packages); one test.sh made keeps them.
tests_option=()
[ -f "$build/CMakeCache.txt" ] || tests_option=(-DBRINDLEX_TESTS=OFF)
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests_option[@]}" &&
    cmake --build "$build" -j "$(nproc)" --target brindlex makeogg; } >"$build_log" 2>&1; then
    tail -n 40 "$build_log"
    echo "build failed; the whole log is in $build_log" >&2
    exit 1
fi

if [ ! -e "$play_dir/test.ogg" ]; then
    echo "== making the demo clip $play_dir/test.ogg"
    "$build/tools/makeogg" --demo "$play_dir/test.ogg"
fi

cd "$play_dir"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "== playing $play_dir/test.ogg (close the window to quit)"
    exec "$build/brindlex"
fi

shots="$build/screenshots"
echo "== no display: playing $play_dir/test.ogg under Xvfb, screenshots at 1 s, 4 s and 8 s"
rm -f "$shots"/brindlex-*.png
python3 "$repo/tests/e2e/xdisplay.py" play --cwd "$play_dir" --shots 1,4,8 --shot-dir "$shots" \
    -- "$build/brindlex"
echo "== closed the window; the screenshots are in $shots"

#!/usr/bin/env bash
# Runs the Windows build under Wine in a virtual X server: the window must open
# with its title, close on a close request with exit code 0, and a damaged
# file must end with its message box and exit code 1. Wine's DirectDraw has no
# hardware overlays, so no picture is expected.
#   tests/windows/wine_smoke.sh PATH/TO/brindlex.exe PATH/TO/makeogg
set -euo pipefail
exe=$(realpath "$1")
makeogg=$(realpath "$2")
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <&3
export DISPLAY=":$display"
wineboot -i >/dev/null 2>&1

fail() {
    echo "wine smoke test: $*" >&2
    exit 1
}

# Waits for a top-level window with this exact title; prints its id.
wait_for_window() {
    for _ in $(seq 1 150); do
        window=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.2
    done
    return 1
}

# Starts brindlex.exe in folder $1, waits for a window titled $2, asks it to
# close like the close box does, and prints the exit code.
run_and_close() {
    (cd "$1" && wine "$exe" >"$1/out.txt" 2>&1; echo $? >"$1/rc") &
    local runner=$!
    wait_for_window "$2" >/dev/null || fail "no window titled '$2' in $1"
    wine taskkill /im brindlex.exe >/dev/null 2>&1
    wait "$runner"
    cat "$1/rc"
}

mkdir -p "$work/play" "$work/damaged" "$work/empty"
"$makeogg" --frames 25 --vorbis "$work/play/test.ogg" >/dev/null
"$makeogg" --frames 5 --damage theora-comment "$work/damaged/test.ogg" >/dev/null

code=$(run_and_close "$work/play" brindlex)
[ "$code" = 0 ] || fail "closing the window gave exit code $code"
echo "wine: window 'brindlex' opened and closed with exit code 0"

code=$(run_and_close "$work/empty" brindlex)
[ "$code" = 0 ] || fail "without test.ogg, closing gave exit code $code"
echo "wine: without test.ogg the window opened and closed with exit code 0"

# The header error comes before the window: its message box is titled brindlex.
code=$(run_and_close "$work/damaged" brindlex)
[ "$code" = 1 ] || fail "a damaged file gave exit code $code"
echo "wine: a damaged file ended with its message box and exit code 1"

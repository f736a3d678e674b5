#!/bin/sh
# main() of the Linux layer where no display answers: SDL would fall back to a
# driver that shows nothing, so main says "no display" and ends with 1 before
# WinMain (which returns 42 in the test program).
#
#     no_display_test.sh PROGRAM
set -u
program=$1
failed=0

# A label, then what env changes besides SDL's own choice of driver.
check() {
    label=$1
    shift
    output=$(env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" "$program" 2>&1 >/dev/null)
    code=$?
    if [ "$code" -eq 1 ] && printf '%s\n' "$output" | grep -q '^platform: no display: '; then
        echo "ok    $label: $output"
    else
        echo "FAIL  $label: exit code $code, stderr: $output"
        failed=1
    fi
}

check "DISPLAY unset" -u DISPLAY
check "DISPLAY naming no server" DISPLAY=:1999999
exit "$failed"

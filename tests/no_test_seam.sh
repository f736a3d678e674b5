#!/usr/bin/env bash
# The program as shipped holds none of the test seam: no symbol of
# platform_testing, the seam's library, in it, nor what only the seam and the
# tests use (the overlay reports, the plain fingerprint).
#   tests/no_test_seam.sh BINARY
set -euo pipefail
binary=$1
symbols=$(nm -C "$binary")
# A binary without symbols would pass for the wrong reason.
[[ -n $symbols ]] || { echo "$binary: no symbols to look at" >&2; exit 1; }
if seam=$(grep -E 'platform_testing|OverlayReport|PlainFingerprint' <<<"$symbols"); then
    echo "$binary holds the test seam:" >&2
    head -5 <<<"$seam" >&2
    exit 1
fi

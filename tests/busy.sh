#!/usr/bin/env bash
# Runs COMMAND beside one busy process per core, as on a machine busy with other work,
# and ends them when it ends; its exit code is COMMAND's.
#   tests/busy.sh COMMAND...
set -euo pipefail
busy=()
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT
for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
done
# The end-to-end tests then allow for a player that stalls and catches up.
BRINDLEX_BUSY=1 "$@"

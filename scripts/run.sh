#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated device as COM2 and
# opens corlith on it. Closing the window ends both.
#   scripts/run.sh          the device as slow as a real line (an upgrade
#                           takes about 15 s, as on hardware)
#   scripts/run.sh fast     the device answers at once
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") pace=(--line-rate) ;;
  fast) pace=() ;;
  *) echo "usage: scripts/run.sh [fast]" >&2; exit 2 ;;
esac

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build build --target corlith corlith-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: set DISPLAY (or run under xvfb-run) to see the window." >&2
  exit 1
fi

build/bin/corlith-sim --com 2 "${pace[@]}" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
sleep 0.3
if ! kill -0 "$sim" 2>/dev/null; then
  echo "corlith-sim did not start (see its message above)." >&2
  exit 1
fi
build/bin/corlith

#!/usr/bin/env bash
# Runs a Windows program that opens windows under Wine on a private X display
# (Xvfb), which ends with it: with-display.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
here=$(dirname "$0")
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "with-display: Xvfb gave no display within 30 s" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
"$here/wine-run.sh" "$@"

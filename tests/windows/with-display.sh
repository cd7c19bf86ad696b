#!/usr/bin/env bash
# Runs a Windows program that opens windows under Wine on a private X display
# (Xvfb): with-display.sh PREFIX PROGRAM.exe [ARGS...]
# PREFIX is a prefix of its own (made here when missing): its Wine processes
# are bound to the display they started on, so none outlives the display.
set -euo pipefail
here=$(dirname "$0")
prefix=$1
work=$(mktemp -d)
xvfb=
finish() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "with-display: Xvfb gave no display within 30 s" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

# Wine processes left from an earlier display would refuse new windows.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
"$here/make-prefix.sh" "$prefix" >/dev/null
"$here/wine-run.sh" "$@"

#!/usr/bin/env bash
# Screenshots of the main window for docs/: the Linux corlith and corlith.exe
# under Wine, each on a private X display against corlith-sim as COM2, taken
# once the tool has opened the port.
#   scripts/screenshots.sh          writes docs/corlith-linux.png and docs/corlith-wine.png
# Builds: $CORLITH_LINUX_BUILD (default build), $CORLITH_WINDOWS_BUILD
# (default build-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux_build=${CORLITH_LINUX_BUILD:-build}
windows_build=${CORLITH_WINDOWS_BUILD:-build-windows}
caption='Ortelan Corlith 2.07 b01'

for tool in Xvfb xdotool import wine stty; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is missing (import: apt-get install imagemagick)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/corlith-shots.XXXXXX)
export WINEPREFIX=${CORLITH_WINEPREFIX:-$root/$windows_build/wine-e2e-prefix}
export WINEDEBUG=-all
export CORLITH_COMPORTS=$work/comports
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local limit=$1; shift
  local deadline=$(( $(date +%s) + limit ))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "screenshots: timed out: $*" >&2; exit 1; }
    sleep 0.1
  done
}
line_rate_is() { [ "$(stty -F "$pts" speed 2>/dev/null)" = "$1" ]; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
wait_for 30 test -s "$work/display"
export DISPLAY=:$(head -n 1 "$work/display")
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"

"$root/$linux_build/bin/corlith-sim" --com 2 --replace >"$work/sim.out" 2>&1 &
pids+=($!)
wait_for 30 grep -q '^corlith-sim: COM2 is ' "$work/sim.out"
pts=$(sed -n 's/^corlith-sim: COM2 is \([^ ]*\) .*/\1/p' "$work/sim.out")
mkdir -p "$WINEPREFIX/dosdevices" docs
ln -sfn "$pts" "$WINEPREFIX/dosdevices/com2"

# Runs a tool, waits for its window and its open port, saves the window.
shoot() {
  local out=$1; shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  local id
  id=$(timeout 120 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1)
  wait_for 60 line_rate_is 4800
  # The pointer off the window: where Wine takes it to be at first (the
  # middle of the screen) it rests on the window and shows the hint.
  xdotool mousemove 1020 760 mousemove 1022 762
  sleep 1
  # The status bar's "COM: 2" is painted by the loop that opened the port;
  # a second round trip through the X server lets it reach the screen.
  xdotool getwindowgeometry "$id" >/dev/null
  sleep 0.5
  import -window "$id" "$out"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait_for 30 sh -c "! xdotool search --onlyvisible --name '^$caption\$' >/dev/null 2>&1"
  echo "screenshots: $out"
}

QT_QPA_PLATFORM=xcb shoot docs/corlith-linux.png "$root/$linux_build/bin/corlith"
# A new tool must find the port free and set 4800 itself: park it elsewhere.
stty -F "$pts" 9600
shoot docs/corlith-wine.png wine "$root/$windows_build/bin/corlith.exe"

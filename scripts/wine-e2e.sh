#!/usr/bin/env bash
# End-to-end under Wine: corlith.exe against the Linux corlith-sim on a pty,
# on a private X display (Xvfb) and a private Wine prefix. START is pressed
# with xdotool; everything is checked from the device's side (its trace, its
# flash, the rate of the line) and by the result box that opens.
#   scripts/wine-e2e.sh [runs]      each run: a whole upgrade, then a refused
#                                   block followed by F8 (default 1 run)
#   scripts/wine-e2e.sh bench       per wait path: the idle processor time
#                                   with the port open, then one whole upgrade
#                                   with the device at line rate; prints the
#                                   transfer phase and its ratio to the line
#                                   minimum at 38400 baud
# Each run goes on both paths of the serial event wait: "system", Wine's own
# WaitCommEvent, with the Linux preload library that gives the pty modem
# lines (the path Windows runs), and "watching", without it (Wine fails that
# wait on a pty; the serial layer watches the line). CORLITH_E2E_PATHS
# chooses (default "watching system").
# Builds: $CORLITH_LINUX_BUILD (default build) for corlith-sim and the
#         preload library, $CORLITH_WINDOWS_BUILD (default build-windows) for
#         corlith.exe.
# CORLITH_E2E_IDLE: seconds of the idle measurement (default 30).
# CORLITH_E2E_KEEP=1 keeps the last trace and logs.
# Every wait is on a condition with a generous bound; nothing sleeps and
# hopes, except the one quiet period that shows the tool has stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-1}
mode=test
if [ "$runs" = bench ]; then
  mode=bench
  runs=1
fi
linux_build=${CORLITH_LINUX_BUILD:-build}
windows_build=${CORLITH_WINDOWS_BUILD:-build-windows}
sim=$root/$linux_build/bin/corlith-sim
shim=$root/$linux_build/lib/libcorlith-modem-shim.so
paths=${CORLITH_E2E_PATHS:-watching system}
idle_seconds=${CORLITH_E2E_IDLE:-30}
path=watching
exe=$root/$windows_build/bin/corlith.exe
image=$root/firmware/device.bin
caption='Ortelan Corlith 2.07 b01'

# Bounds of the waits, in seconds.
window_wait=120   # Wine's first start on a loaded machine
upgrade_wait=240  # a whole upgrade (about 12 s at line rate)
step_wait=60

for f in "$sim" "$exe" "$shim"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "wine-e2e: $f is missing; build it first" >&2; exit 2; }
done
for tool in wine Xvfb xdotool stty cmp; do
  command -v "$tool" >/dev/null || { echo "wine-e2e: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/corlith-wine-e2e.XXXXXX)
export WINEPREFIX=${CORLITH_WINEPREFIX:-$root/$windows_build/wine-e2e-prefix}
export WINEDEBUG=-all
export CORLITH_COMPORTS=$work/comports   # the simulator's register, not the user's
xvfb_pid= sim_pid= wine_pid=

stop_tool() {
  if [ -n "$wine_pid" ]; then
    kill "$wine_pid" 2>/dev/null || true
    wait "$wine_pid" 2>/dev/null || true
    wine_pid=
  fi
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
}
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
cleanup() {
  stop_tool
  stop_sim
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "${CORLITH_E2E_KEEP:-}" ]; then
    echo "wine-e2e: the last trace and logs are in $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

fail() {
  echo "wine-e2e: FAIL: $*" >&2
  if [ -f "$work/trace" ]; then
    echo "--- last lines of the device's trace:" >&2
    tail -n 15 "$work/trace" >&2
  fi
  exit 1
}

# Polls a command until it succeeds or Limit seconds pass.
wait_for() {
  local limit=$1; shift
  local deadline=$(( $(date +%s) + limit ))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

trace_count() { grep -c -- "$1" "$work/trace" 2>/dev/null || true; }
trace_has_at_least() { [ "$(trace_count "$1")" -ge "$2" ]; }
line_rate() { stty -F "$pts" speed 2>/dev/null || echo none; }
line_rate_is() { [ "$(line_rate)" = "$1" ]; }

# A window by its exact caption, waited for; prints its id.
window_id() {
  timeout "$2" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}
window_gone() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# Presses Return on a message box and waits until it has gone.
close_box() {
  local box=$1 title=$2
  xdotool windowfocus --sync "$box" key Return
  wait_for "$step_wait" window_gone "$title" || fail "the '$title' box did not close"
}

# --- the display and the prefix
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 30 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

"$root/scripts/wine-prefix.sh" "$WINEPREFIX" || fail "no Wine prefix"

# Starts the simulator with the given faults and links COM2 of the prefix
# to its pty.
start_device() {
  rm -f "$work/trace" "$work/flash.bin" "$work/sim.out"
  "$sim" --com 2 --replace --trace "$work/trace" --flash-out "$work/flash.bin" "$@" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  wait_for 30 grep -q '^corlith-sim: COM2 is ' "$work/sim.out" || fail "corlith-sim did not start: $(cat "$work/sim.out")"
  pts=$(sed -n 's/^corlith-sim: COM2 is \([^ ]*\) .*/\1/p' "$work/sim.out")
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$pts" "$WINEPREFIX/dosdevices/com2"
}

# Starts corlith.exe and waits until it has opened COM2 at 4800 baud (its
# first tick), so that its message loop is running.
start_tool() {
  if [ "$path" = system ]; then
    LD_PRELOAD=$shim wine "$exe" >"$work/wine.log" 2>&1 &
  else
    wine "$exe" >"$work/wine.log" 2>&1 &
  fi
  wine_pid=$!
  main=$(window_id "$caption" "$window_wait")
  [ -n "$main" ] || fail "the window '$caption' did not appear"
  wait_for "$step_wait" line_rate_is 4800 || fail "the tool did not open COM2 at 4800 baud (line: $(line_rate))"
}

press_start() {
  # START lies at 160,16 (249 x 57) in the client area, which fills the
  # window below its menu bar.
  local height
  height=$(xdotool getwindowgeometry --shell "$main" | sed -n 's/^HEIGHT=//p')
  xdotool mousemove --window "$main" 284 $(( height - 151 + 44 )) click 1
}

expect_whole_upgrade() {
  local programs=$1 erases=$2
  local box
  box=$(window_id Information "$upgrade_wait")
  [ -n "$box" ] || fail "no result box after the upgrade"
  trace_has_at_least 'flash written to' 1 || fail "the device was never started"
  cmp -s "$work/flash.bin" "$image" || fail "the flash differs from the built-in image"
  [ "$(trace_count 'Program block for address')" -eq "$programs" ] ||
    fail "$(trace_count 'Program block for address') Program blocks instead of $programs"
  [ "$(trace_count 'request Erase Flash')" -eq "$erases" ] || fail "$(trace_count 'request Erase Flash') erases instead of $erases"
  [ "$(trace_count 'request Start Application')" -eq 1 ] || fail "Start Application not sent once"
  [ "$(trace_count 'dropped')" -eq 0 ] || fail "frames sent at the wrong rate"
  trace_has_at_least 'boot loader at 38400 baud' 1 || fail "the device never reached data mode"
  # The success is the application's answer to FW ID at 4800 baud: the line
  # is there before the box shows, and stays.
  trace_has_at_least 'command CmdFwId' 1 || fail "the application was not asked (FW ID) before the box"
  [ "$(line_rate)" = 4800 ] || fail "the line is at $(line_rate) baud, not 4800, when the box shows"
  close_box "$box" Information
  wait_for "$step_wait" line_rate_is 4800 || fail "the tool did not stay at 4800 baud (line: $(line_rate))"
}

# --- one whole upgrade
run_whole_upgrade() {
  start_device
  start_tool
  press_start
  wait_for "$step_wait" trace_has_at_least 'command ' 1 || fail "START sent no boot command"
  expect_whole_upgrade 40 1
  stop_tool
  stop_sim
}

# --- block 7 refused once: the tool stops; F8 runs the whole transfer again
run_failure_then_f8() {
  start_device --fault block-status=7:1:1
  start_tool
  press_start
  wait_for "$upgrade_wait" trace_has_at_least 'Program block for address' 8 || fail "block 7 never arrived"
  # Stopped: no request goes out after the refusal (a real line would have
  # carried the next block within a few milliseconds).
  local before
  before=$(wc -l <"$work/trace")
  sleep 2
  [ "$(wc -l <"$work/trace")" -eq "$before" ] || fail "the tool went on after the refused block"
  window_gone Information || fail "a result box after a refused block"
  xdotool windowfocus --sync "$main"
  xdotool key F8
  expect_whole_upgrade 48 2
  stop_tool
  stop_sim
}

# The transfer phase as the device sees it, from the end of the Erase Flash
# response to the end of the Start Application response, against the time
# that the bytes between them take on a 38400 baud line (10 bits a byte).
transfer_figures() {
  python3 - "$work/trace" "$1" "$2" <<'PY'
import re, sys
label, path = sys.argv[2], sys.argv[3]
line = re.compile(r"^\s*([0-9.]+) (in |out) (.*?)  \[([0-9A-F ]+)\]$")
frames = [(float(m[1]), m[2].strip(), m[3], len(m[4].split()))
          for m in map(line.match, open(sys.argv[1])) if m]
byte_s = 10 / 38400
erase = next(i for i, f in enumerate(frames) if f[1] == "out" and f[2].startswith("response to Erase Flash"))
start = next(i for i, f in enumerate(frames) if f[1] == "out" and f[2].startswith("response to Start Application"))
begin = frames[erase][0] + frames[erase][3] * byte_s
end = frames[start][0] + frames[start][3] * byte_s
minimum = sum(f[3] for f in frames[erase + 1:start + 1]) * byte_s
ratio = (end - begin) / minimum
# The goal binds the serial layer's own wait; on Wine's event wait the
# figure is Wine's and is reported only.
verdict = "ok" if ratio <= 1.02 else "MISSED"
print("corlith.exe under Wine, %s: transfer phase at 38400 baud\t%.3f\ts\t-\t-" % (label, end - begin))
print("corlith.exe under Wine, %s: transfer phase / line minimum (%.3f s)\t%.3f\tratio\t<= 1.02\t%s"
      % (label, minimum, ratio, verdict))
PY
}

# Processor ticks (1/100 s, user + system) of corlith.exe and of the
# wineserver of this run's prefix together (other people's Wine runs on the
# machine have other prefixes).
tool_ticks() {
  local total=0 pid
  for pid in $(pgrep -f 'corlith\.exe') $(pgrep -x wineserver); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    total=$(( total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
  done
  echo "$total"
}

path_label() {
  if [ "$1" = system ]; then echo "Wine's event wait (modem-line preload)"; else echo "watching the line"; fi
}

if [ "$mode" = bench ]; then
  for path in $paths; do
    label=$(path_label "$path")
    start_device --line-rate
    start_tool
    # Idle: the port open at 4800 baud, no traffic; the first seconds after
    # the start are Wine's own settling.
    sleep 5
    before=$(tool_ticks)
    sleep "$idle_seconds"
    after=$(tool_ticks)
    python3 - "$label" "$path" "$before" "$after" "$idle_seconds" <<'PY'
import sys
label, path = sys.argv[1], sys.argv[2]
before, after, seconds = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
percent = (after - before) / 100 / seconds * 100
# Wine's WaitCommEvent looks at the line from a thread of its own about every
# millisecond: on that path the figure is Wine's and is reported only.
verdict = "ok" if percent < 0.5 else "MISSED"
print("corlith.exe + wineserver idle CPU, port open, %s (%d s)\t%.2f\t%% core\t< 0.5\t%s"
      % (label, seconds, percent, verdict))
PY
    press_start
    box=$(window_id Information "$upgrade_wait")
    [ -n "$box" ] || fail "no result box after the upgrade ($label)"
    cmp -s "$work/flash.bin" "$image" || fail "the flash differs from the built-in image ($label)"
    transfer_figures "$label" "$path"
    stop_tool
    stop_sim
  done
  exit 0
fi

for run in $(seq 1 "$runs"); do
  for path in $paths; do
    start=$(date +%s)
    run_whole_upgrade
    run_failure_then_f8
    echo "wine-e2e: run $run of $runs passed, $(path_label "$path") ($(( $(date +%s) - start )) s)"
  done
done

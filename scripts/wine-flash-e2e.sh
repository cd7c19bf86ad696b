#!/usr/bin/env bash
# corlith-flash.exe under Wine against the Linux corlith-sim on ptys, in a
# private Wine prefix (no display needed: a console program):
#  - two ports at once, one refusing a block: exit status 1, "System
#    Programmed OK" on one, "Verify error" on the other, each device's flash
#    checked;
#  - --json on one port: the record's result and image fingerprint;
#  - standard output and error closed: the upgrade and its log record, and
#    status 2 for an unknown option;
#  - Ctrl+C mid-transfer (the device at line rate): exit status 130 and the
#    state the device was left in;
#  - file names outside the code page: an image named in Cyrillic and one
#    with "€" (an S-record file), a log named in Cyrillic; the records and
#    the messages hold the names in UTF-8;
#  - --image - on a pipe whose writer stays silent: given up after 10 s.
# Builds: $CORLITH_LINUX_BUILD (default build) for corlith-sim,
#         $CORLITH_WINDOWS_BUILD (default build-windows) for corlith-flash.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sim=$root/${CORLITH_LINUX_BUILD:-build}/bin/corlith-sim
exe=$root/${CORLITH_WINDOWS_BUILD:-build-windows}/bin/corlith-flash.exe
image=$root/firmware/device.bin
run_bound=180  # seconds for one run of corlith-flash.exe, Wine's start included

for f in "$sim" "$exe"; do
  [ -f "$f" ] || { echo "wine-flash-e2e: $f is missing; build it first" >&2; exit 2; }
done
for tool in wine timeout sha256sum cmp; do
  command -v "$tool" >/dev/null || { echo "wine-flash-e2e: $tool is not installed (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/corlith-wine-flash.XXXXXX)
export WINEPREFIX=${CORLITH_WINEPREFIX:-$root/${CORLITH_WINDOWS_BUILD:-build-windows}/wine-e2e-prefix}
export WINEDEBUG=-all
export CORLITH_COMPORTS=$work/comports
sims=()
cleanup() {
  for pid in "${sims[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "wine-flash-e2e: FAIL: $*" >&2
  exit 1
}

"$root/scripts/wine-prefix.sh" "$WINEPREFIX" || fail "no Wine prefix"

# start_device N [FAULT...]: corlith-sim as COMn of the prefix.
start_device() {
  local n=$1
  shift
  "$sim" --com "$n" --replace --flash-out "$work/flash$n.bin" "$@" >"$work/sim$n.out" 2>&1 &
  sims+=($!)
  for ((i = 0; i < 300; i++)); do
    grep -q "^corlith-sim: COM$n is " "$work/sim$n.out" && break
    sleep 0.1
  done
  local pts
  pts=$(sed -n "s/^corlith-sim: COM$n is \([^ ]*\) .*/\1/p" "$work/sim$n.out")
  [ -n "$pts" ] || fail "corlith-sim did not start as COM$n: $(cat "$work/sim$n.out")"
  mkdir -p "$WINEPREFIX/dosdevices"
  ln -sfn "$pts" "$WINEPREFIX/dosdevices/com$n"
}

start_device 3
start_device 4 --fault block-status=5
status=0
timeout "$run_bound" wine "$exe" COM3 COM4 >"$work/out" 2>"$work/err" || status=$?
tr -d '\r' <"$work/out" >"$work/out.txt"
cat "$work/out.txt"
[ "$status" = 1 ] || fail "two ports, one refusing a block: exit status $status, not 1"
grep -Eq '^COM3 +[0-9.]+ s  System Programmed OK$' "$work/out.txt" || fail "COM3 was not programmed"
grep -Eq '^COM4 +[0-9.]+ s  Verify error; run the upgrade again' "$work/out.txt" || fail "COM4 does not say Verify error"
cmp -s "$work/flash3.bin" "$image" || fail "COM3's flash is not the built-in image"
[ ! -f "$work/flash4.bin" ] || fail "COM4 was started although it refused a block"

status=0
timeout "$run_bound" wine "$exe" --json COM3 >"$work/out" 2>"$work/err" || status=$?
tr -d '\r' <"$work/out" >"$work/json"
cat "$work/json"
[ "$status" = 0 ] || fail "--json on COM3: exit status $status"
sha=$(sha256sum "$image" | cut -d' ' -f1)
grep -q "^{\"port\":\"COM3\",\"device\":\"[^\"]*\",\"result\":\"ok\",\"status\":\"System Programmed OK\",.*\"image_sha256\":\"$sha\"" "$work/json" ||
  fail "the JSON record is not as expected"
# Standard output and error closed: under Wine, Wine's own files take the
# closed descriptors; the program still upgrades and logs, and still refuses
# an unknown option with status 2.
status=0
timeout "$run_bound" wine "$exe" --json --log "$work/closed.log" COM3 >&- 2>&- || status=$?
[ "$status" = 0 ] || fail "standard output and error closed: exit status $status, not 0"
grep -q '^{"port":"COM3",.*"result":"ok","status":"System Programmed OK"' "$work/closed.log" ||
  fail "standard output and error closed: the log holds no record"
status=0
timeout "$run_bound" wine "$exe" --frob >&- 2>&- || status=$?
[ "$status" = 2 ] || fail "standard output and error closed, --frob: exit status $status, not 2"
# Names outside the code page, as arguments of the wide command line (Wine
# takes the Unix arguments in the locale's UTF-8).
export LC_ALL=C.UTF-8
cp "$image" "$work/прошивка.bin"
{
  printf 'S0030000FC\r\n'
  od -An -v -tu1 -w32 "$image" | awk -v base=$((0xF4000)) '
    { addr = base + (NR - 1) * 32; sum = NF + 4
      rec = sprintf("%02X%06X", NF + 4, addr)
      sum += int(addr / 65536) + int(addr / 256) % 256 + addr % 256
      for (i = 1; i <= NF; i++) { sum += $i; rec = rec sprintf("%02X", $i) }
      printf "S2%s%02X\r\n", rec, 255 - sum % 256 }'
  printf 'S804000000FB\r\n'
} >"$work/fw €.s"
status=0
(cd "$work" && timeout "$run_bound" wine "$exe" --json --log лог.log --image прошивка.bin COM3 >out 2>err) || status=$?
tr -d '\r' <"$work/out" >"$work/json"
cat "$work/json"
[ "$status" = 0 ] || fail "--image прошивка.bin --log лог.log: exit status $status: $(cat "$work/err")"
grep -q '"image":"прошивка.bin","image_format":"raw"' "$work/json" || fail "the record does not name прошивка.bin"
[ -f "$work/лог.log" ] || fail "the log лог.log was not written"
tr -d '\r' <"$work/лог.log" | cmp -s - "$work/json" || fail "the log лог.log does not hold the record"
cmp -s "$work/flash3.bin" "$image" || fail "COM3's flash is not прошивка.bin"
status=0
(cd "$work" && timeout "$run_bound" wine "$exe" --json --image "fw €.s" COM3 >out 2>err) || status=$?
tr -d '\r' <"$work/out" >"$work/json"
cat "$work/json"
[ "$status" = 0 ] || fail "--image 'fw €.s': exit status $status: $(cat "$work/err")"
grep -q '"image":"fw €.s","image_format":"s-record","image_sha256":"'"$sha"'"' "$work/json" ||
  fail "the record does not name 'fw €.s' as an S-record file of the image"
status=0
(cd "$work" && timeout "$run_bound" wine "$exe" --image нет.bin COM3 >out 2>err) || status=$?
[ "$status" = 2 ] || fail "--image нет.bin: exit status $status, not 2"
tr -d '\r' <"$work/err" | grep -q "^corlith-flash: cannot read the image нет.bin: No such file or directory$" ||
  fail "the message does not name нет.bin: $(cat "$work/err")"

# --image - whose writer holds the pipe open and writes nothing: given up
# after 10 s with a message, not waited for.
mkfifo "$work/silent"
sleep "$run_bound" >"$work/silent" &
writer=$!
status=0
timeout "$run_bound" wine "$exe" --image - COM3 <"$work/silent" >"$work/out" 2>"$work/err" || status=$?
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
[ "$status" = 2 ] || fail "a silent standard input: exit status $status, not 2"
tr -d '\r' <"$work/err" | grep -q "^corlith-flash: nothing came from the image standard input for 10 s" ||
  fail "a silent standard input is not told: $(cat "$work/err")"

# Ctrl+C once the transfer runs: SIGINT reaches the console program as Ctrl+C.
kill "${sims[0]}"
wait "${sims[0]}" 2>/dev/null || true
start_device 5 --line-rate
wine "$exe" COM5 >"$work/out" 2>"$work/err" &
tool=$!
for ((i = 0; i < run_bound * 10; i++)); do
  grep -q "^COM5: Flash erase OK" "$work/out" && break
  kill -0 "$tool" 2>/dev/null || break
  sleep 0.1
done
grep -q "^COM5: Flash erase OK" "$work/out" || fail "the transfer on COM5 did not begin: $(cat "$work/out")"
kill -INT "$tool"
status=0
for ((i = 0; i < 300; i++)); do
  kill -0 "$tool" 2>/dev/null || break
  sleep 0.1
done
wait "$tool" || status=$?
tr -d '\r' <"$work/out" | tail -n 2
[ "$status" = 130 ] || fail "Ctrl+C: exit status $status, not 130"
grep -q "^COM5 .*Interrupted: the device is in its boot loader, [0-9]* of 40 blocks written" "$work/out" ||
  fail "Ctrl+C: the state of the device is not reported"
echo "wine-flash-e2e: passed"

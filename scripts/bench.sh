#!/usr/bin/env bash
# Builds the benchmarks and prints one table: figure, value, unit, goal,
# verdict. Times are measured here only; no test asserts a time.
#   scripts/bench.sh            everything (about 90 s: the idle window is 60 s)
#   scripts/bench.sh quick      a 5 s idle window
# Build dir: $CORLITH_BENCH_BUILD, default build-bench (RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORLITH_BENCH_BUILD:-build-bench}
idle=60
[ "${1:-}" = quick ] && idle=5

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target deframer_bench upgrade_bench process_bench station_bench rate_switch_bench corlith corlith-sim \
  corlith-flash corlith-modem-shim corlith-campaign >/dev/null

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT

# Google Benchmark: the de-framer in MB/s, the block builder in blocks/s.
"$build/bench/deframer_bench" --benchmark_format=json --benchmark_min_time=0.5 2>/dev/null |
python3 -c '
import json, sys
names = {
    "BM_DeframerCommandMode/64": ("de-framer, command mode (replies + echoes, 64-byte reads)", "bytes_per_second", 1e6, "MB/s"),
    "BM_DeframerDataModeResponses/0": ("de-framer, data mode (responses, one per read)", "bytes_per_second", 1e6, "MB/s"),
    "BM_DeframerDataModeRequests/64": ("de-framer, data mode (41 KB of Program blocks, 64-byte reads)", "bytes_per_second", 1e6, "MB/s"),
    "BM_BuildProgramBlock": ("Program block building (real image)", "items_per_second", 1, "blocks/s"),
}
for b in json.load(sys.stdin)["benchmarks"]:
    if b["name"] in names and "error_occurred" not in b:
        label, key, scale, unit = names[b["name"]]
        print("%s\t%.1f\t%s\t-\t-" % (label, b[key] / scale, unit))
' >>"$rows"

"$build/bench/upgrade_bench" 2>/dev/null >>"$rows"
"$build/bench/rate_switch_bench" >>"$rows" ||
  echo "bench.sh: the rate switch bench failed; its rows are missing" >&2
# The fault campaign: schedules run a minute on one core (20 s of them).
"$build/bin/corlith-campaign" --bench 20 >>"$rows" ||
  echo "bench.sh: the fault campaign did not run; its row is missing" >&2
"$build/bench/process_bench" "$build/bin/corlith" "$idle" 2>/dev/null >>"$rows"
# A bench station: corlith-flash on 6 and on 16 devices at line rate at once.
"$build/bench/station_bench" "$build/bin/corlith-flash" 6 16 >>"$rows" ||
  echo "bench.sh: a station run failed; its rows are missing" >&2
# corlith.exe under Wine against the device at line rate, when the Windows
# build is there (scripts/test.sh windows makes it).
if [ -f "${CORLITH_WINDOWS_BUILD:-build-windows}/bin/corlith.exe" ] && command -v wine >/dev/null; then
  CORLITH_LINUX_BUILD=$build CORLITH_E2E_IDLE=$idle scripts/wine-e2e.sh bench >>"$rows" ||
    echo "bench.sh: the Wine run failed; its rows are missing" >&2
fi

echo "corlith benchmarks, $(date -u +%Y-%m-%d), $(uname -sr), $(nproc) cores," \
     "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -F'\t' '
  { f[NR]=$1; v[NR]=$2; u[NR]=$3; g[NR]=$4; k[NR]=$5; if (length($1) > w) w = length($1) }
  END {
    printf "%-*s  %12s  %-8s  %-8s  %s\n", w, "figure", "value", "unit", "goal", "verdict"
    for (i = 1; i <= NR; i++) printf "%-*s  %12s  %-8s  %-8s  %s\n", w, f[i], v[i], u[i], g[i], k[i]
  }' "$rows"
if grep -q 'MISSED' "$rows"; then
  exit 1
fi

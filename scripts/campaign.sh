#!/usr/bin/env bash
# The fault campaign: seeded schedules of device faults and key presses run
# against the upgrade core in virtual time, the upgrade's promises checked
# after every step (tests/campaign/Runner.h lists them).
#   scripts/campaign.sh short             CI's run: seeds 1..2000, then fresh
#                                         seeds for 30 s
#   scripts/campaign.sh long [minutes]    fresh seeds for as long as asked
#                                         (default 60), one process a core
#   scripts/campaign.sh seed N            seed N replayed with its trace
# A broken promise prints its seed and the shortest history found that still
# breaks it; the script then fails.
# Build dir: $CORLITH_BUILD, default build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORLITH_BUILD:-build}
[ -f "$build/CMakeCache.txt" ] || cmake --preset default >/dev/null
cmake --build "$build" -j2 --target corlith-campaign >/dev/null
campaign=$build/bin/corlith-campaign

case "${1:-short}" in
  short) exec "$campaign" --short ;;
  seed)
    [ -n "${2:-}" ] || { echo "usage: scripts/campaign.sh seed N" >&2; exit 2; }
    exec "$campaign" --seed "$2" --trace ;;
  long)
    minutes=${2:-60}
    jobs=${CORLITH_CAMPAIGN_JOBS:-$(nproc)}
    logs=$(mktemp -d)
    trap 'rm -rf "$logs"' EXIT
    pids=()
    for j in $(seq 1 "$jobs"); do
      "$campaign" --seconds "$((minutes * 60))" >"$logs/$j.log" 2>&1 &
      pids+=($!)
    done
    status=0
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    cat "$logs"/*.log
    exit $status ;;
  *) echo "usage: scripts/campaign.sh short | long [minutes] | seed N" >&2; exit 2 ;;
esac

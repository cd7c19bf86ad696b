#!/usr/bin/env bash
# The fault campaign: seeded schedules of device faults and key presses run
# against the upgrade core in virtual time, the upgrade's promises checked
# after every step (tests/campaign/Runner.h lists them).
#   scripts/campaign.sh short             CI's run: seeds 1..2000, then fresh
#                                         seeds for 30 s
#   scripts/campaign.sh long [minutes]    fresh seeds for as long as asked
#                                         (default 60), one process a core
#   scripts/campaign.sh seed N            seed N replayed with its trace
#   scripts/campaign.sh mutants [NAME..]  each planted fault of
#                                         tests/campaign/mutants/ (all, or
#                                         those named) applied to a scratch
#                                         copy of the tree, the short run
#                                         against it; a table of killed and
#                                         survived, and failure if any
#                                         survived
# A broken promise prints its seed and the shortest history found that still
# breaks it; the script then fails.
# Build dir: $CORLITH_BUILD, default build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = mutants ]; then
  shift
  mutants=()
  if [ $# -gt 0 ]; then
    for n in "$@"; do mutants+=("tests/campaign/mutants/${n%.patch}.patch"); done
  else
    mutants=(tests/campaign/mutants/*.patch)
  fi
  # A copy of the tree as it is (uncommitted changes included), built once;
  # each mutant is applied, built (only what it touches is compiled again),
  # run, and taken back out.
  scratch=$(mktemp -d /tmp/corlith-mutants.XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$scratch" 2>/dev/null || true
  (cd "$scratch" && git init -q . && git add -A >/dev/null && git -c user.name=m -c user.email=m@m commit -qm tree)
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$scratch" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORLITH_BENCH=OFF \
        "${launcher[@]}" >/dev/null
  cmake --build "$scratch/build" -j2 --target corlith-campaign >/dev/null
  printf '%-44s %-9s %s\n' mutant result "first failure"
  survived=0
  for m in "${mutants[@]}"; do
    name=$(basename "$m" .patch)
    if ! git -C "$scratch" apply "$PWD/$m"; then
      printf '%-44s %-9s %s\n' "$name" "no-apply" "the patch does not apply"
      survived=1
      continue
    fi
    if ! cmake --build "$scratch/build" -j2 --target corlith-campaign >"$scratch/build.log" 2>&1; then
      printf '%-44s %-9s %s\n' "$name" "no-build" "see the build"
      cat "$scratch/build.log" >&2
      survived=1
    else
      log=$("$scratch/build/bin/corlith-campaign" --short --no-shrink --stop-at-first 2>&1) && rc=0 || rc=$?
      first=$(printf '%s\n' "$log" | grep -m1 -E '^(seed [0-9]+ broke|kept history)' || true)
      first=$(printf '%s' "$first" | sed -E 's/^seed ([0-9]+) broke promise ([0-9]+).*/seed \1 (promise \2)/; s/^kept history "([^"]{0,40}).*/kept history "\1"/')
      if [ $rc -ne 0 ]; then
        printf '%-44s %-9s %s\n' "$name" killed "$first"
      else
        printf '%-44s %-9s %s\n' "$name" SURVIVED "-"
        survived=1
      fi
    fi
    git -C "$scratch" checkout -q -- .
  done
  exit $survived
fi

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
  *) echo "usage: scripts/campaign.sh short | long [minutes] | seed N | mutants [NAME..]" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Runs every libFuzzer target built in build-fuzz/fuzz on its seeds.
#   scripts/fuzz.sh short            a fixed short run of each (CI): 200,000
#                                    inputs or 60 s, whichever ends first
#   scripts/fuzz.sh long [seconds]   a long run of each (default 3600 s)
# Build the targets first: cmake --preset fuzz && cmake --build build-fuzz
# A target <room>_fuzz reads its seeds from fuzz/corpus/<room>/ (never written
# to; new inputs go to a scratch folder) and extra flags from
# fuzz/<room>_fuzz.args. A crash, leak or time-out fails the script and
# leaves the input as build-fuzz/fuzz/<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-short}
build=${CORLITH_FUZZ_BUILD:-build-fuzz}
case "$mode" in
  short) limits=(-runs=200000 -max_total_time=60) ;;
  long)  limits=(-max_total_time="${2:-3600}") ;;
  *) echo "usage: scripts/fuzz.sh short | long [seconds]" >&2; exit 2 ;;
esac

shopt -s nullglob
targets=()
for t in "$build"/fuzz/*_fuzz; do
  [ -f "$t" ] && [ -x "$t" ] && targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/fuzz (cmake --preset fuzz && cmake --build $build)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  name=$(basename "$t")
  room=${name%_fuzz}
  extra=()
  [ -f "fuzz/$name.args" ] && read -ra extra < "fuzz/$name.args"
  corpora=("$scratch/$name")
  mkdir -p "$scratch/$name"
  [ -d "fuzz/corpus/$room" ] && corpora+=("fuzz/corpus/$room")
  echo "== $name (${limits[*]} ${extra[*]})"
  "$t" "${limits[@]}" "${extra[@]}" -print_final_stats=1 \
       -artifact_prefix="$build/fuzz/$name-" "${corpora[@]}"
done
echo "fuzz.sh: ${#targets[@]} target(s) ran without a finding"

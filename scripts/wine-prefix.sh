#!/usr/bin/env bash
# Makes a private Wine prefix (about 8 s), once: a prefix whose making
# finished (its mark is there) is kept, one whose making did not is made
# (updated) again. A making that fails (seen once on a loaded machine) is
# tried once more. Leaves no Wine program running.
#   scripts/wine-prefix.sh PREFIX
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.corlith-made" ]; then
  echo "wine-prefix: making the Wine prefix $prefix" >&2
  mkdir -p "$prefix"
  for attempt in 1 2; do
    # wineboot returns before the prefix is fully written; wait for its server.
    if wineboot -i </dev/null >/dev/null 2>&1 && wineserver -w; then
      touch "$prefix/.corlith-made"
      break
    fi
    echo "wine-prefix: making the Wine prefix failed (attempt $attempt)" >&2
    wineserver -k >/dev/null 2>&1 || true
  done
fi
[ -f "$prefix/.corlith-made" ] && [ -d "$prefix/dosdevices" ] ||
  { echo "wine-prefix: no Wine prefix at $prefix" >&2; exit 1; }

#!/usr/bin/env bash
# Makes the private Wine prefix of the Windows tests (about 8 s), once: an
# existing prefix is kept. Run by CTest as the fixture set-up.
#   make-prefix.sh PREFIX
set -euo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$(dirname "$0")/../../scripts/wine-prefix.sh" "$prefix"
# Keep the prefix's server up between the tests (each would otherwise start
# one, about 3 s); it ends by itself 60 s after the last program. Then start
# Wine's own background programs here, with no output attached: started by
# a test they would hold its output pipe, and CTest would wait for them.
wineserver -p60 </dev/null >/dev/null 2>&1 || true  # fails when one runs already
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1
echo "Wine prefix ready: $prefix"

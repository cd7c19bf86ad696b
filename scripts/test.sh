#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   scripts/test.sh            the normal build, then what it installs and
#                              its Debian package (scripts/package-test.sh)
#   scripts/test.sh asan       the whole suite under AddressSanitizer + UBSan
#   scripts/test.sh tsan       the whole suite under ThreadSanitizer
#   scripts/test.sh fuzz       a short fixed run of every fuzz target
#   scripts/test.sh windows    the Windows build (MinGW-w64), its tests under
#                              Wine and the end-to-end upgrades of corlith.exe
#                              and corlith-flash.exe (scripts/wine-e2e.sh,
#                              scripts/wine-flash-e2e.sh); builds the Linux
#                              corlith-sim too (in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}

if [ "$preset" = windows ]; then
  scripts/install-deps.sh windows
else
  scripts/install-deps.sh
fi
dir=build
[ "$preset" = default ] || dir=build-$preset
# The presets (CMakePresets.json) hold the build's and the tests' settings:
# the sanitizers' options, the fuzz build's targets and its short run. The
# Windows build also builds the Linux programs its tests talk to (the
# simulated device and the pty peer) in build/.
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
if [ "$preset" = fuzz ]; then exit 0; fi
if [ "$preset" = default ]; then
  scripts/package-test.sh "$dir"
fi
if [ "$preset" = windows ]; then
  # corlith.exe under Wine against corlith-sim: a whole upgrade, then a
  # refused block followed by F8.
  scripts/wine-e2e.sh
  # corlith-flash.exe under Wine against corlith-sim: two ports at once.
  scripts/wine-flash-e2e.sh
  # The release: corlith.exe, corlith-flash.exe, the README for Windows users
  # and the licence in one ZIP.
  cmake --build "$dir" --target package >/dev/null
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
  contents=$(cd "$dir" && cmake -E tar tf "corlith-$version-win64.zip" | LC_ALL=C sort | tr '\n' ' ')
  [ "$contents" = "LICENSE.txt README.txt corlith-flash.exe corlith.exe " ] || { echo "test.sh: the Windows package holds: $contents" >&2; exit 1; }
  echo "test.sh: $dir/corlith-$version-win64.zip holds $contents"
fi

#!/usr/bin/env bash
# Valgrind memcheck over one whole end-to-end upgrade: the real window
# (offscreen) against the simulated device, START to "System Programmed OK".
# Suppressions cover Qt, fontconfig and glib internals only
# (tests/sanitizers/valgrind.supp). Fails on any memcheck error or
# definite leak.
#   scripts/valgrind.sh [gtest filter]
# Build dir: $CORLITH_VALGRIND_BUILD, default build-bench (RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${CORLITH_VALGRIND_BUILD:-build-bench}
filter=${1:-UpgradeTest.StartRunsAWholeUpgradeAndReturnsToCommandMode}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target e2e_tests >/dev/null

export QT_QPA_PLATFORM=offscreen
start=$(date +%s)
status=0
valgrind --tool=memcheck --error-exitcode=1 --errors-for-leak-kinds=definite --leak-check=full \
         --num-callers=30 --suppressions=tests/sanitizers/valgrind.supp \
         "$build/tests/e2e/e2e_tests" --gtest_filter="$filter" || status=$?
echo "valgrind.sh: $filter under memcheck took $(( $(date +%s) - start )) s, exit $status"
exit $status

#!/usr/bin/env bash
# Runs a Windows serial test under Wine with corlith-line-peer (a Linux
# program) playing the device on ptys linked as COM ports of the prefix:
#   wine-with-peer.sh PREFIX PEER PROGRAM.exe [ARGS...]
# The peer's TCP port reaches the test as CORLITH_LINE_PEER. With
# CORLITH_MODEM_SHIM set (the Linux preload library that gives a pty modem
# lines), the Wine process runs with it preloaded, and Wine's own event wait
# works on the ptys; without it Wine fails that wait there.
set -euo pipefail
prefix=$1 peer=$2
shift 2
here=$(dirname "$0")
if [ ! -x "$peer" ]; then
  echo "wine-with-peer.sh: $peer is missing (build the Linux corlith-line-peer first:" \
       "cmake --build build --target corlith-line-peer)" >&2
  exit 1
fi
portfile=$(mktemp)
rm -f "$portfile"
"$peer" "$prefix/dosdevices" "$portfile" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$portfile"' EXIT
for _ in $(seq 100); do
  [ -s "$portfile" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "wine-with-peer.sh: the peer ended" >&2; exit 1; }
  sleep 0.1
done
[ -s "$portfile" ] || { echo "wine-with-peer.sh: the peer did not start" >&2; exit 1; }
CORLITH_LINE_PEER=$(cat "$portfile")
export CORLITH_LINE_PEER
status=0
if [ -n "${CORLITH_MODEM_SHIM:-}" ]; then
  [ -f "$CORLITH_MODEM_SHIM" ] || { echo "wine-with-peer.sh: $CORLITH_MODEM_SHIM is missing (build the Linux" \
                                       "corlith-modem-shim first)" >&2; exit 1; }
  LD_PRELOAD=$CORLITH_MODEM_SHIM "$here/wine-run.sh" "$prefix" "$@" || status=$?
else
  "$here/wine-run.sh" "$prefix" "$@" || status=$?
fi
exit $status

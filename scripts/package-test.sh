#!/usr/bin/env bash
# Checks what corlith installs and the Debian package made of it:
#  - `cmake --install` into a scratch prefix puts exactly the expected files
#    there, and the desktop entry validates;
#  - `cmake --build BUILD --target package` makes the .deb; its control data
#    and contents are printed, its Depends come from the binaries, and
#    lintian finds no error (its warnings are printed);
#  - unpacked into a scratch root, the installed corlith (offscreen) opens
#    the port of the installed corlith-sim, and the installed corlith-flash,
#    which needs no Qt library, upgrades it without a display.
#   scripts/package-test.sh [BUILD]     BUILD defaults to build, already built
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# Generous bounds: CI is a shared, noisy machine.
sim_start_bound=20   # seconds for corlith-sim to register its COM number
open_bound=30        # seconds for corlith to open the port

scratch=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
expected="bin/corlith
bin/corlith-comports
bin/corlith-flash
bin/corlith-sim
share/applications/corlith.desktop
share/bash-completion/completions/corlith-comports
share/bash-completion/completions/corlith-flash
share/doc/corlith/README.md
share/icons/hicolor/scalable/apps/corlith.svg
share/man/man1/corlith-comports.1.gz
share/man/man1/corlith-flash.1.gz
share/man/man1/corlith-sim.1.gz
share/man/man1/corlith.1.gz"
installed=$(cd "$scratch/prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "package-test: cmake --install put other files than expected:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2 || true
  exit 1
fi
desktop-file-validate "$scratch/prefix/share/applications/corlith.desktop"
echo "installed files as expected; the desktop entry validates"

echo "== Debian package"
rm -f "$build"/corlith_*.deb
cmake --build "$build" --target package >/dev/null
debs=("$build"/corlith_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-test: no single .deb in $build" >&2; exit 1; }
deb=${debs[0]}
echo "$deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
for lib in libc6 libqt6widgets6; do
  case "$depends" in
    *"$lib "*) ;;
    *) echo "package-test: Depends lacks $lib: $depends" >&2; exit 1 ;;
  esac
done

echo "== lintian (warnings listed, errors fail)"
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no error"

echo "== the installed corlith against the installed corlith-sim"
root=$scratch/root
dpkg -x "$deb" "$root"
export CORLITH_COMPORTS=$scratch/comports QT_QPA_PLATFORM=offscreen
"$root/usr/bin/corlith-sim" --com 2 &
pids+=($!)
for ((i = 0; i < sim_start_bound * 10; i++)); do
  [ -L "$CORLITH_COMPORTS/COM2" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "package-test: corlith-sim ended" >&2; exit 1; }
  sleep 0.1
done
slave=$(readlink "$CORLITH_COMPORTS/COM2") || { echo "package-test: corlith-sim registered no COM2" >&2; exit 1; }
"$root/usr/bin/corlith-comports" list

"$root/usr/bin/corlith" &
corlith=$!
pids+=("$corlith")
opened=no
for ((i = 0; i < open_bound * 10; i++)); do
  kill -0 "$corlith" 2>/dev/null || { echo "package-test: corlith ended" >&2; exit 1; }
  for fd in /proc/"$corlith"/fd/*; do
    if [ "$(readlink "$fd" 2>/dev/null)" = "$slave" ]; then
      opened=yes
      break
    fi
  done
  [ "$opened" = yes ] && break
  sleep 0.1
done
if [ "$opened" != yes ]; then
  echo "package-test: the installed corlith did not open COM2 ($slave) within $open_bound s" >&2
  exit 1
fi
echo "the installed corlith opened COM2 ($slave)"

echo "== the installed corlith-flash upgrades the installed corlith-sim, without a display"
# A device of its own: corlith still holds COM2.
"$root/usr/bin/corlith-sim" --com 3 &
pids+=($!)
for ((i = 0; i < sim_start_bound * 10; i++)); do
  [ -L "$CORLITH_COMPORTS/COM3" ] && break
  sleep 0.1
done
if objdump -p "$root/usr/bin/corlith-flash" | grep -q 'NEEDED.*libQt'; then
  echo "package-test: corlith-flash needs a Qt library:" >&2
  objdump -p "$root/usr/bin/corlith-flash" | grep NEEDED >&2
  exit 1
fi
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/corlith-flash" --timeout 60 COM3 ||
  { echo "package-test: the installed corlith-flash did not program COM3" >&2; exit 1; }
echo "package-test: passed"

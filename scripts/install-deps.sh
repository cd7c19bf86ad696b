#!/usr/bin/env bash
# Installs what corlith needs to build, test and run on Debian 12, skipping
# what is already there. Uses sudo when not run as root.
#   scripts/install-deps.sh            the Linux build
#   scripts/install-deps.sh windows    also the Windows cross build and Wine
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev clang libclang-rt-14-dev binutils valgrind fonts-dejavu-core
          dpkg-dev file lintian desktop-file-utils bash-completion)
# The Windows build: the MinGW-w64 cross compiler, GoogleTest's source, Wine
# to run the tests, and an X server for Wine's windows. Installed with their
# recommended packages, as Wine was measured here.
windows_packages=()
if [ "${1:-}" = windows ]; then
  windows_packages=(mingw-w64 g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb xdotool)
fi

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_windows < <(missing_of "${windows_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_windows[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_windows[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_windows[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq "${missing_windows[@]}"
fi

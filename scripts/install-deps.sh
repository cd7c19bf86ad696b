#!/usr/bin/env bash
# Installs what corlith needs to build, test and run on Debian 12, skipping
# what is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev clang libclang-rt-14-dev binutils valgrind fonts-dejavu-core
          dpkg-dev file lintian desktop-file-utils)
# The Windows build: the MinGW-w64 cross compiler, GoogleTest's source, Wine
# to run the tests, and an X server for Wine's windows.
packages+=(mingw-w64 g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb xdotool)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

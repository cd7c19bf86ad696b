#!/usr/bin/env bash
# Remakes corlith.ico, the icon of corlith.exe, from the desktop entry's
# icon (packaging/corlith.svg): 16, 24, 32 and 48 pixels as bitmaps, 256 as
# PNG, as Windows' own icons hold them. The .ico is kept in the tree, so the
# build needs neither tool:
#   packaging/windows/make-icon.sh      (needs rsvg-convert and icotool:
#                                        apt-get install librsvg2-bin icoutils)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 256; do
  rsvg-convert -w "$size" -h "$size" "$here/../corlith.svg" -o "$work/$size.png"
done
icotool -c -o "$here/corlith.ico" "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" \
  -r "$work/256.png"
echo "make-icon: $here/corlith.ico"

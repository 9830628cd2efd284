#!/bin/sh
# Builds the Windows installer again from a fresh clone of the commit, in a
# folder of another name and depth, under another umask, at another time:
# it must be the same, byte for byte, as the one given.
# Usage: check_msi_reproducible.sh MSI (run in the source tree)
set -eu
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
umask 077
git clone -q . "$clone/another/khayyam"
cd "$clone/another/khayyam"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKHAYYAM_PASCAL_BUILD_TESTS=OFF >/dev/null
cmake --build build-windows --parallel --target msi >/dev/null
cmp "$msi" "build-windows/$(basename "$msi")" || { echo "two builds of one commit gave different installers" >&2; exit 1; }
echo "the same installer from another clone: $(basename "$msi")"

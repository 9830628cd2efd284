#!/bin/sh
# Installs the build into a temporary prefix and runs the installed program
# on one input, through the emulator that runs the build's programs if any.
# Usage: check_install.sh BUILD_DIR [EMULATOR [ARGUMENT...]]
set -eu
build=$1
shift
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null
for file in bin/khayyam-pascal share/man/man1/khayyam-pascal.1 share/doc/khayyam-pascal/README.md \
    share/doc/khayyam-pascal/LICENSE; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done

expected=$(mktemp)
actual=$(mktemp)
trap 'rm -rf "$prefix" "$expected" "$actual"' EXIT
printf '%s\n' \
    'Welcome to Khayyam-Pascal Triangle Program.' \
    'This program helps you to calculate Khayyam-Pascal Triangle.' \
    'Enter number of rows(max 34)' \
    '------------------Khayyam Pascal Triangle-------------------' \
    '1 ' '1 1 ' '1 2 1 ' '1 3 3 1 ' '1 4 6 4 1 ' > "$expected"
printf '5\n' | "$@" "$prefix/bin/khayyam-pascal" > "$actual"
cmp "$expected" "$actual"

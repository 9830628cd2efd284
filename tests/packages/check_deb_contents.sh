#!/usr/bin/env bash
# What the package preparation (packaging/prepare_package.cmake) makes of
# the staged files, each step seen here or by lintian: every file and folder
# with Debian's modes, the copyright file in place of LICENSE and in the
# machine-readable format, the manual, changelog and README compressed, the
# lintian overrides; the data compressed with xz; the program without the
# compiler's notes.
# Usage: check_deb_contents.sh DEB (the .deb that cpack -G DEB made)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DEB" >&2; exit 2; }
here=$(dirname "$0")
listing=$(dpkg-deb -c "$1" | awk '{print $1, substr($6, 2)}')
expected='drwxr-xr-x /usr/
drwxr-xr-x /usr/bin/
-rwxr-xr-x /usr/bin/khayyam-pascal
drwxr-xr-x /usr/share/
drwxr-xr-x /usr/share/doc/
drwxr-xr-x /usr/share/doc/khayyam-pascal/
-rw-r--r-- /usr/share/doc/khayyam-pascal/README.md.gz
-rw-r--r-- /usr/share/doc/khayyam-pascal/changelog.gz
-rw-r--r-- /usr/share/doc/khayyam-pascal/copyright
drwxr-xr-x /usr/share/lintian/
drwxr-xr-x /usr/share/lintian/overrides/
-rw-r--r-- /usr/share/lintian/overrides/khayyam-pascal
drwxr-xr-x /usr/share/man/
drwxr-xr-x /usr/share/man/man1/
-rw-r--r-- /usr/share/man/man1/khayyam-pascal.1.gz'
diff <(printf '%s\n' "$expected") <(printf '%s\n' "$listing" | LC_ALL=C sort -k 2) ||
    { echo "$1 does not hold what it should"; exit 1; }
ar t "$1" | grep -qx data.tar.xz || { echo "$1: its data is not compressed with xz"; exit 1; }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$1" "$unpacked"
if readelf -S "$unpacked/usr/bin/khayyam-pascal" | grep -q '\.comment'; then
    echo "$1: the program keeps the compiler's notes"
    exit 1
fi
python3 "$here/check_copyright.py" "$unpacked/usr/share/doc/khayyam-pascal/copyright" "$here/../../LICENSE" ||
    { echo "$1: its copyright file is not what LICENSE says in Debian's format"; exit 1; }

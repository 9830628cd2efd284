#!/usr/bin/env bash
# Installs the RPM into an empty scratch root with a database of its own,
# runs the installed program, removes the package: nothing may be left but
# the database and empty folders. The root has no C library, which the
# package requires (--nodeps): the installed program is run by its path,
# with this machine's.
# Usage: check_rpm_install.sh RPM (the x86-64 RPM that cpack -G RPM made)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 RPM" >&2; exit 2; }
rpm_package=$1
fail() { echo "$*"; exit 1; }
# The rows of a run with the input 5.
expected_rows=$'1 \n1 1 \n1 2 1 \n1 3 3 1 \n1 4 6 4 1 '
rpm_root=$(mktemp -d)
trap 'rm -rf "$rpm_root"' EXIT
rpm --root "$rpm_root" --initdb
rpm --root "$rpm_root" -i --nodeps "$rpm_package"
rpm --root "$rpm_root" -q khayyam-pascal
rpm_packaged=$(rpm -qlp "$rpm_package")
grep -qx /usr/bin/khayyam-pascal <<<"$rpm_packaged" || fail "the RPM's listing has no program"
printf '5\n' | "$rpm_root/usr/bin/khayyam-pascal" | tail -n 5 | cmp - <(printf '%s\n' "$expected_rows")
rpm --root "$rpm_root" -e khayyam-pascal
# Nothing left but the database and empty folders.
rpm_database=$rpm_root$(rpm --eval '%_dbpath')
left=$(find "$rpm_root" -mindepth 1 \( ! -type d -o -name khayyam-pascal \) ! -path "$rpm_database/*")
[ -z "$left" ] || fail "left behind by the RPM:"$'\n'"$left"

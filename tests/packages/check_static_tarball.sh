#!/usr/bin/env bash
# Checks a static program's tarball: its checksum beside it; it holds the
# program, its manual, README and LICENSE, and no folder but the program's
# own, so that those shared with other programs stay as they are; its
# program, alone in a root that holds nothing else, prints the whole run of
# the input 5. The root is chroot's on x86-64, elsewhere qemu-user's with an
# empty folder as the root of its libraries: a dynamically linked program
# finds no loader there. The x86-64 one keeps the AVX2 row text, chosen as
# it starts: it is run too as the older processors, which take the portable
# one. The processor is the one the tarball's name ends in.
# Usage: check_static_tarball.sh TARBALL (khayyam-pascal-VERSION-linux-PROCESSOR.tar.gz,
# as cpack made it; run as root, for chroot)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 TARBALL" >&2; exit 2; }
fail() { echo "$*"; exit 1; }
build_dir=$(dirname "$1")
tarball=$(basename "$1")
processor=${tarball##*-linux-}
processor=${processor%.tar.gz}
declare -A qemu_of=([x86_64]=qemu-x86_64 [aarch64]=qemu-aarch64 [armhf]=qemu-arm [s390x]=qemu-s390x)
[ -n "${qemu_of[$processor]:-}" ] || fail "$tarball: no processor known by the name $processor"
expected_output=$(mktemp)
empty_root=$(mktemp -d)
unpacked=$(mktemp -d)
only_program=$(mktemp -d)
trap 'rm -rf "$expected_output" "$empty_root" "$unpacked" "$only_program"' EXIT
printf '%s\n' 'Welcome to Khayyam-Pascal Triangle Program.' \
    'This program helps you to calculate Khayyam-Pascal Triangle.' 'Enter number of rows(max 34)' \
    '------------------Khayyam Pascal Triangle-------------------' \
    '1 ' '1 1 ' '1 2 1 ' '1 3 3 1 ' '1 4 6 4 1 ' >"$expected_output"

(cd "$build_dir" && sha256sum -c "$tarball.sha256")
listing=$(tar -tzf "$build_dir/$tarball" | grep -v '/$' | LC_ALL=C sort)
printf '%s\n' "$listing"
[ "$listing" = "bin/khayyam-pascal
share/doc/khayyam-pascal/LICENSE
share/doc/khayyam-pascal/README.md
share/man/man1/khayyam-pascal.1" ] || fail "$tarball does not hold what it should"
# No folder but the program's own: those shared with other programs stay as they are.
[ "$(tar -tzf "$build_dir/$tarball" | grep '/$')" = share/doc/khayyam-pascal/ ] ||
    fail "$tarball holds entries of shared folders"
tar -C "$unpacked" -xzf "$build_dir/$tarball"
cp "$unpacked/bin/khayyam-pascal" "$only_program/"
runs=("${qemu_of[$processor]} -L $empty_root")
if [ "$processor" = x86_64 ]; then
    printf '5\n' | chroot "$only_program" /khayyam-pascal | cmp - "$expected_output"
    runs=("qemu-x86_64 -cpu Nehalem -L $empty_root"
        "qemu-x86_64 -cpu SandyBridge,-x2apic,-tsc-deadline -L $empty_root")
fi
for run in "${runs[@]}"; do
    # shellcheck disable=SC2086 # the words of the command
    printf '5\n' | $run "$only_program/khayyam-pascal" | cmp - "$expected_output" ||
        fail "$tarball: its program does not run so: $run"
done
[ -z "$(ls -A "$empty_root")" ] || fail "the empty root was written to"

#!/bin/sh
# Builds and packs one commit twice, from two clones, as two users' machines
# would, with SOURCE_DATE_EPOCH unset: each clone in a folder of another
# name and depth, cloned, built and packed under another umask (022, 077),
# time zone (UTC; Kiritimati, +1400, and St John's, -0330, where the day
# differs), locale (C; Turkish, where "i" is not the lower case of "I",
# with a decimal comma) and a few seconds later. The first clone packs
# twice, seconds apart, too. Every package of the kind must be the same
# byte for byte each time.
# KIND: deb-rpm (the .deb and the RPM), static (the x86-64 static
# tarball) or msi (the Windows installer), each as the README builds it.
# Usage: check_reproducible.sh KIND (run in the source tree)
set -eu
kind=$1
case $kind in
deb-rpm)
    configure='cmake -C packaging/debian_buildflags.cmake -S . -B build -DKHAYYAM_PASCAL_BUILD_TESTS=OFF'
    pack='cmake --build build --parallel && (cd build && umask 022 && cpack -G DEB && cpack -G RPM)'
    packages='khayyam-pascal_*.deb khayyam-pascal-*.rpm' ;;
static)
    configure='cmake -S . -B build -DKHAYYAM_PASCAL_STATIC=ON -DKHAYYAM_PASCAL_BUILD_TESTS=OFF'
    pack='cmake --build build --parallel && (cd build && umask 022 && cpack)'
    packages='khayyam-pascal-*.tar.gz khayyam-pascal-*.tar.gz.sha256' ;;
msi)
    configure='cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKHAYYAM_PASCAL_BUILD_TESTS=OFF'
    pack='cmake --build build --parallel --target msi'
    packages='khayyam-pascal-*-win64.msi' ;;
*)
    echo "no kind $kind: deb-rpm, static or msi" >&2
    exit 2 ;;
esac
unset SOURCE_DATE_EPOCH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A locale of the machine's other than C, made here if it has none.
mkdir "$work/locales"
localedef -i tr_TR -f UTF-8 "$work/locales/tr_TR.UTF-8" 2>/dev/null ||
    { echo "localedef cannot make tr_TR.UTF-8 (Debian: apt-get install locales)" >&2; exit 1; }

# Clones the commit into $1, builds and packs it into $1.packed/$2, with
# the umask $3, the time zone $4 and the locale $5.
build_and_pack() (
    umask "$3"
    export TZ="$4" LC_ALL="$5" LOCPATH="$work/locales"
    [ -d "$1" ] || { git clone -q "$source_tree" "$1" && (cd "$1" && sh -c "$configure" >/dev/null); }
    cd "$1"
    sh -c "$pack" >/dev/null
    mkdir -p "$1.packed/$2"
    for package in $packages; do
        cp build/$package "$1.packed/$2/"
    done
)
source_tree=$(pwd)
first=$work/first
second=$work/a/second/clone
build_and_pack "$first" 1 022 UTC C
sleep 2
build_and_pack "$first" 2 022 UTC C
build_and_pack "$second" 1 077 Pacific/Kiritimati tr_TR.UTF-8
# The zone and locale changed again for the second packing, the build kept.
sleep 2
build_and_pack "$second" 2 077 America/St_Johns tr_TR.UTF-8
for packed in "$first.packed/2" "$second.packed/1" "$second.packed/2"; do
    for package in "$first.packed/1"/*; do
        name=$(basename "$package")
        cmp "$package" "$packed/$name" ||
            { echo "$name: not the same when packed again ($packed)" >&2; exit 1; }
    done
done
(cd "$first.packed/1" && sha256sum -- *)
echo "the same $kind packages from two clones, umasks, zones and locales, packed seconds apart"

#!/bin/sh
# Installs the build into a temporary prefix, stripped as the README installs
# it, and runs the installed program on one input, through the emulator that
# runs the build's programs if any. With KHAYYAM_READELF set, the program
# must have no symbol table left. Then the README's uninstall must remove
# every file installed and leave the user's own files beside them; and,
# from an empty prefix, leave no file, the shared folders the install made
# and none of the program's own. The build folder's install
# manifest, of the user's own install, is kept as it was.
# Usage: check_install.sh BUILD_DIR [EMULATOR [ARGUMENT...]]
set -eu
build=$1
shift
prefix=$(mktemp -d)
saved=$(mktemp -d)
manifest=$build/install_manifest.txt
[ ! -e "$manifest" ] || cp -p "$manifest" "$saved/"
restore() {
    rm -f "$manifest"
    [ ! -e "$saved/install_manifest.txt" ] || cp -p "$saved/install_manifest.txt" "$manifest"
    rm -rf "$prefix" "$saved" ${expected:+"$expected"} ${actual:+"$actual"}
}
trap restore EXIT

cmake --install "$build" --strip --prefix "$prefix" > /dev/null
for file in bin/khayyam-pascal share/man/man1/khayyam-pascal.1 share/doc/khayyam-pascal/README.md \
    share/doc/khayyam-pascal/LICENSE; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
if [ -n "${KHAYYAM_READELF:-}" ]; then
    sections=$("$KHAYYAM_READELF" -S "$prefix/bin/khayyam-pascal")
    if printf '%s\n' "$sections" | grep -q '\.symtab'; then
        echo "not stripped: bin/khayyam-pascal" >&2
        exit 1
    fi
fi

expected=$(mktemp)
actual=$(mktemp)
# The installed program, stripped, does as the program built (whose output
# the other tests check) does.
printf '5\n' | "$@" "$build/khayyam-pascal" > "$expected"
printf '5\n' | "$@" "$prefix/bin/khayyam-pascal" > "$actual"
[ -s "$expected" ] || { echo "the program built wrote nothing" >&2; exit 1; }
cmp "$expected" "$actual"

# The uninstall removes every file the install put there, as found there,
# and nothing else: files of the user's beside them, in the program's own
# folder too, stay, and so does that folder.
installed=$(cd "$prefix" && find . ! -type d)
[ -n "$installed" ] || { echo "the install put no file there" >&2; exit 1; }
foreign="bin/not-khayyam-pascal share/doc/khayyam-pascal/notes-of-the-user"
for file in $foreign; do
    echo "not the program's" > "$prefix/$file"
done
cmake --build "$build" --target uninstall > /dev/null
for file in $installed; do
    [ ! -e "$prefix/$file" ] || { echo "left after the uninstall: $file" >&2; exit 1; }
done
for file in $foreign; do
    [ -f "$prefix/$file" ] || { echo "removed by the uninstall, though not installed: $file" >&2; exit 1; }
done
rm -f "$prefix/bin/not-khayyam-pascal" "$prefix/share/doc/khayyam-pascal/notes-of-the-user"

# Installed again into the prefix emptied, and uninstalled with nothing of
# the user's there: as cmake/uninstall.cmake says, the folders the install
# made stay, as another program's files may go there, but for the
# program's own (share/doc/khayyam-pascal), and no file is left.
rm -rf "$prefix" && mkdir "$prefix"
cmake --install "$build" --strip --prefix "$prefix" > /dev/null
cmake --build "$build" --target uninstall > /dev/null
files_left=$(find "$prefix" -mindepth 1 ! -type d)
if [ -n "$files_left" ]; then
    printf 'left after the uninstall:\n%s\n' "$files_left" >&2
    exit 1
fi
shared=$(for file in $installed; do
    folder=$(dirname "$file")
    while [ "$folder" != . ]; do
        echo "$folder"
        folder=$(dirname "$folder")
    done
done | grep -v '/khayyam-pascal$' | LC_ALL=C sort -u)
folders_left=$(cd "$prefix" && find . -mindepth 1 -type d | LC_ALL=C sort)
if [ "$folders_left" != "$shared" ]; then
    printf 'the folders after the uninstall:\n%s\nnot the shared ones the install made:\n%s\n' \
        "$folders_left" "$shared" >&2
    exit 1
fi

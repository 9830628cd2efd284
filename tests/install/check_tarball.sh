#!/bin/sh
# Unpacks a static tarball with the README's command into a home whose
# ~/.local already holds the folders it shares with other programs, each
# with a mode (and, run as root, an owner) of its own and another program's
# files: none of those folders may change. Then the README's removal
# command must take out all the tarball put there and nothing else: the
# tree is as it was before, to each folder's mode and owner.
# Run in the source tree, whose README.md and LICENSE the tarball holds.
# Usage: check_tarball.sh TARBALL UNPACK_COMMAND REMOVE_COMMAND
# (the commands as the README writes them, with ~ for the home, run in the
# folder this is run in).
set -eu
tarball=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
unpack_command=$2
remove_command=$3
home=$(mktemp -d)
trap 'rm -rf "$home" "$home.before" "$home.after"' EXIT
local=$home/.local

# Another program's files, in folders as a user's and a system's have them:
# a private share, a setgid one of group staff, folders of another owner.
mkdir -p "$local/bin" "$local/share/doc/other" "$local/share/man/man1"
echo other > "$local/bin/other"
echo other > "$local/share/doc/other/README"
echo other > "$local/share/man/man1/other.1"
chmod 0711 "$local/bin"
chmod 0700 "$local/share"
chmod 2775 "$local/share/doc"
chmod 0750 "$local/share/man"
chmod 0555 "$local/share/man/man1"
if [ "$(id -u)" -eq 0 ]; then
    chown 1234:1234 "$local/bin" "$local/share/man/man1"
    chown 0:staff "$local/share/doc"
    chown 4321:4321 "$local/share/man"
fi
state() { (cd "$home" && find . -printf '%p %M %u %g\n' | LC_ALL=C sort); }
state > "$home.before"

# As the README unpacks it, from the folder its commands run in.
HOME=$home sh -c "$unpack_command"
for file in $(tar -tzf "$tarball" | grep -v '/$'); do
    [ -f "$local/$file" ] || { echo "not unpacked: $file" >&2; exit 1; }
done
# Whole: the documents as the source tree has them.
for file in README.md LICENSE; do
    cmp "$local/share/doc/khayyam-pascal/$file" "$file" >&2 || { echo "unpacked wrong: $file" >&2; exit 1; }
done
changed=$(state | grep -vF khayyam-pascal | diff "$home.before" - || true)
if [ -n "$changed" ]; then
    printf 'unpacking changed the folders that were there:\n%s\n' "$changed" >&2
    exit 1
fi

HOME=$home sh -c "$remove_command"
state > "$home.after"
if ! diff "$home.before" "$home.after" >&2; then
    echo "the removal did not leave the tree as it was before the unpacking" >&2
    exit 1
fi

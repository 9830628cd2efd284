#!/usr/bin/env python3
"""Fails unless a static tarball is in the format packaging/tarball_folders.cmake
packs it in, read as the formats define it (not through tar): one gzip
member compressed best (-9), with no file name and no time stamp (-n),
holding a POSIX ustar archive: every header of magic "ustar\\0", version
"00", a regular file or a folder (no pax header, which carries times and
process ids, nor GNU long names), owned by 0:0 with no owner names, dated
the given moment, of Debian's modes; then the two empty blocks that end it.

Usage: check_tarball_format.py TARBALL --time SECONDS"""

import argparse
import gzip
import struct
import sys

BLOCK = 512
MODES = {b"0": {0o644, 0o755}, b"5": {0o755}}


def gzip_problems(data):
    magic, method, flags, mtime, extra_flags, system = struct.unpack_from("<HBBIBB", data, 0)
    problems = []
    if magic != 0x8B1F or method != 8:
        return ["not gzip's deflate"]
    if flags != 0:
        problems.append(f"gzip flags {flags:#x}: a name, comment or extra field")
    if mtime != 0:
        problems.append(f"gzip time stamp {mtime}, not none (gzip -n)")
    if extra_flags != 2:
        problems.append(f"gzip extra flags {extra_flags}, not 2 (compressed best, -9)")
    if system != 3:
        problems.append(f"gzip system {system}, not 3 (Unix)")
    return problems


def number(field):
    return int(field.rstrip(b"\0 ").decode() or "0", 8)


def header_problems(header, moment):
    name = header[:100].rstrip(b"\0").decode()
    kind = header[156:157]
    problems = []
    if header[257:263] != b"ustar\0" or header[263:265] != b"00":
        problems.append(f"{name}: magic {header[257:265]!r}, not POSIX ustar's")
    if kind not in MODES:
        problems.append(f"{name}: entry of type {kind!r}, not a file or a folder")
    elif number(header[100:108]) & 0o7777 not in MODES[kind]:
        problems.append(f"{name}: mode {number(header[100:108]):o}")
    if (number(header[108:116]), number(header[116:124])) != (0, 0) or header[265:329].strip(b"\0"):
        problems.append(f"{name}: owned by {number(header[108:116])}:{number(header[116:124])} "
                        f"{header[265:329].strip(bytes(1))!r}, not 0:0 by number alone")
    if number(header[136:148]) != moment:
        problems.append(f"{name}: dated {number(header[136:148])}, not {moment}")
    # The checksum: the header's bytes summed, its own field taken as spaces.
    if number(header[148:156]) != sum(header[:148]) + 8 * 32 + sum(header[156:]):
        problems.append(f"{name}: wrong header checksum")
    return problems


def tar_problems(archive, moment):
    problems, offset, entries = [], 0, 0
    while offset + BLOCK <= len(archive) and archive[offset:offset + BLOCK] != bytes(BLOCK):
        header = archive[offset:offset + BLOCK]
        problems += header_problems(header, moment)
        entries += 1
        offset += BLOCK + (number(header[124:136]) + BLOCK - 1) // BLOCK * BLOCK
    if entries == 0:
        problems.append("no entry")
    if archive[offset:offset + 2 * BLOCK] != bytes(2 * BLOCK):
        problems.append("the archive does not end in two empty blocks")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("tarball")
    parser.add_argument("--time", type=int, required=True)
    args = parser.parse_args()
    with open(args.tarball, "rb") as tarball:
        data = tarball.read()
    problems = gzip_problems(data)
    if not problems:
        problems = tar_problems(gzip.decompress(data), args.time)
    if problems:
        print("\n".join(f"{args.tarball}: {problem}" for problem in problems))
        return 1
    print(f"{args.tarball}: gzip -9n of a POSIX ustar archive, every entry 0:0 and dated {args.time}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

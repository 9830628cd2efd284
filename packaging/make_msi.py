#!/usr/bin/env python3
"""Builds the Windows installer with wixl from packaging/khayyam-pascal.wxs
and the staged files, the same bytes for the same files: the files dated
the release's moment, and the summary's two dates and package code, which
wixl takes from the clock and a random number, set after it. The package
code is then derived from the rest of the installer, so that another
content gets another code. Before that, msibuild adds what wixl cannot
make: the program's folder appended to the machine's Path, and taken off
again at the uninstall.

Usage: make_msi.py --wixl WIXL --wxs WXS --stage FOLDER --epoch SECONDS
                   --output MSI [--msibuild MSIBUILD] [-D NAME=VALUE]...
"""

import argparse
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import uuid

SUMMARY_STREAM = "\x05SummaryInformation"
REVISION_NUMBER, CREATED, LAST_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
END_OF_CHAIN = 0xFFFFFFFE
# Seconds from 1601 (Windows' FILETIME) to 1970.
FILETIME_EPOCH_OFFSET = 11644473600
# The machine's Path (*), set at the install (=) and the entry taken off at
# the uninstall (-); [~] first: the folder after what is there, never before
# the system's. wixl refuses WiX's Environment element, which would write it.
# Program is the component of the program in packaging/khayyam-pascal.wxs.
PATH_TABLE = ("Identifier\tName\tValue\tComponent_\r\ns72\tl255\tL255\ts72\r\nEnvironment\tIdentifier\r\n"
              "ProgramOnPath\t=-*Path\t[~];[INSTALLFOLDER]\tProgram\r\n")
# The standard actions that act on the Environment table, at the places
# Windows Installer's documentation gives them.
PATH_ACTIONS = [("RemoveEnvironmentStrings", 3300), ("WriteEnvironmentStrings", 5200)]


def chain(table, start):
    sectors = []
    while start != END_OF_CHAIN:
        if start >= len(table) or len(sectors) > len(table):
            sys.exit("make_msi.py: the installer's sector chains are broken")
        sectors.append(start)
        start = table[start]
    return sectors


def stream_offsets(data, name):
    """The offsets in the compound file of every byte of stream `name`."""
    sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
    mini_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
    fat_count, first_directory = struct.unpack_from("<II", data, 0x2C)
    cutoff, first_mini_fat, mini_fat_count = struct.unpack_from("<III", data, 0x38)
    if fat_count > 109:
        sys.exit("make_msi.py: an installer this large is not handled")

    def sector(index):
        return (index + 1) * sector_size

    fat_sectors = struct.unpack_from(f"<{fat_count}I", data, 0x4C)
    fat = []
    for index in fat_sectors:
        fat += struct.unpack_from(f"<{sector_size // 4}I", data, sector(index))
    directory = b"".join(data[sector(s):sector(s) + sector_size] for s in chain(fat, first_directory))
    entries = [directory[i:i + 128] for i in range(0, len(directory), 128)]
    wanted = name.encode("utf-16-le")
    for entry in entries:
        length = struct.unpack_from("<H", entry, 64)[0]
        if entry[:max(length - 2, 0)] == wanted:
            start, size = struct.unpack_from("<II", entry, 116)
            break
    else:
        sys.exit(f"make_msi.py: the installer has no stream {name!r}")
    if size >= cutoff:
        units = [sector(s) for s in chain(fat, start)]
        unit_size = sector_size
    else:
        root_start = struct.unpack_from("<I", entries[0], 116)[0]
        mini_stream = [sector(s) for s in chain(fat, root_start)]
        mini_fat = []
        for index in chain(fat, first_mini_fat)[:mini_fat_count]:
            mini_fat += struct.unpack_from(f"<{sector_size // 4}I", data, sector(index))
        per_sector = sector_size // mini_size
        units = [mini_stream[m // per_sector] + (m % per_sector) * mini_size for m in chain(mini_fat, start)]
        unit_size = mini_size
    return [unit + i for unit in units for i in range(unit_size)][:size]


def property_offsets(summary):
    """The offset in the summary stream of each property's typed value."""
    section = struct.unpack_from("<I", summary, 44)[0]
    count = struct.unpack_from("<I", summary, section + 4)[0]
    pairs = struct.unpack_from(f"<{2 * count}I", summary, section + 8)
    return {pairs[i]: section + pairs[i + 1] for i in range(0, len(pairs), 2)}


def set_summary(data, epoch):
    """Sets the two dates to `epoch`, then the package code from the result."""
    offsets = stream_offsets(data, SUMMARY_STREAM)
    summary = bytearray(data[o] for o in offsets)
    values = property_offsets(summary)
    filetime = (epoch + FILETIME_EPOCH_OFFSET) * 10_000_000
    for pid in (CREATED, LAST_SAVED):
        if struct.unpack_from("<I", summary, values[pid])[0] != VT_FILETIME:
            sys.exit("make_msi.py: the summary's dates are not of the type expected")
        struct.pack_into("<Q", summary, values[pid] + 4, filetime)
    kind, length = struct.unpack_from("<II", summary, values[REVISION_NUMBER])
    code_at = values[REVISION_NUMBER] + 8
    if kind != VT_LPSTR or length != 39:
        sys.exit("make_msi.py: the summary's package code is not a GUID")

    def written(code):
        summary[code_at:code_at + 38] = f"{{{str(code).upper()}}}".encode("ascii")
        for offset, byte in zip(offsets, summary):
            data[offset] = byte

    written(uuid.UUID(int=0))
    written(uuid.uuid5(uuid.NAMESPACE_OID, hashlib.sha256(data).hexdigest()))


def add_path_entry(msibuild, msi):
    """Adds the Environment table and its two actions to the installer."""
    with tempfile.TemporaryDirectory() as folder:
        table = os.path.join(folder, "Environment.idt")
        with open(table, "w", encoding="ascii", newline="") as idt:
            idt.write(PATH_TABLE)
        command = [msibuild, msi, "-i", table]
        for action, sequence in PATH_ACTIONS:
            command += ["-q", f"INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('{action}', {sequence})"]
        subprocess.run(command, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wixl", required=True)
    parser.add_argument("--wxs", required=True)
    parser.add_argument("--stage", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--msibuild", default="msibuild")
    parser.add_argument("-D", dest="defines", action="append", default=[])
    arguments = parser.parse_args()
    # The cabinet keeps each file's modification time, as local time.
    for name in os.listdir(arguments.stage):
        os.utime(os.path.join(arguments.stage, name), (arguments.epoch, arguments.epoch))
    unfinished = os.path.abspath(arguments.output + ".part")
    # wixl takes the files' paths from the folder it runs in, and no absolute one.
    command = [arguments.wixl, "--arch", "x64", "-o", unfinished, "-D", "SourceDir=."]
    for define in arguments.defines:
        command += ["-D", define]
    subprocess.run(command + [os.path.abspath(arguments.wxs)], check=True, cwd=arguments.stage,
                   env=dict(os.environ, TZ="UTC"))
    add_path_entry(arguments.msibuild, unfinished)
    with open(unfinished, "rb") as msi:
        data = bytearray(msi.read())
    set_summary(data, arguments.epoch)
    with open(unfinished, "wb") as msi:
        msi.write(data)
    os.replace(unfinished, arguments.output)


if __name__ == "__main__":
    main()

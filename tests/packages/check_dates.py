#!/usr/bin/env python3
"""Fails, naming each, when a date in a .deb or an RPM is not the given
moment (SOURCE_DATE_EPOCH, or the changelog's when none is set): the time of
every member of the .deb's ar archive, of every entry of its control and data
archives and of every gzip file in them (or none at all, as gzip -n writes);
the RPM's build time and every file's. The .deb is read as the ar and tar
formats define it, not through dpkg."""

import argparse
import gzip
import io
import subprocess
import sys
import tarfile


def ar_members(data):
    """(name, mtime, contents) of each member of an ar archive."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        name = header[0:16].decode().rstrip().rstrip("/")
        mtime = int(header[16:28].decode().strip())
        size = int(header[48:58].decode().strip())
        yield name, mtime, data[offset + 60:offset + 60 + size]
        offset += 60 + size + size % 2


def gzip_mtime(data):
    return int.from_bytes(data[4:8], "little")


def deb_dates(path):
    """(what, date) for every date of the .deb."""
    with open(path, "rb") as package:
        data = package.read()
    for name, mtime, contents in ar_members(data):
        yield f"the ar member {name}", mtime
        if not name.startswith(("control.tar", "data.tar")):
            continue
        if name.endswith(".gz"):
            yield f"the gzip header of {name}", gzip_mtime(contents)
        with tarfile.open(fileobj=io.BytesIO(contents), mode="r:*") as archive:
            for entry in archive:
                yield f"{name}: {entry.name}", entry.mtime
                if entry.isfile() and entry.name.endswith(".gz"):
                    yield f"{name}: the gzip header of {entry.name}", gzip_mtime(archive.extractfile(entry).read(8))


def rpm_dates(path):
    listing = subprocess.run(["rpm", "-qp", "--qf", "%{BUILDTIME}\n[%{FILENAMES} %{FILEMTIMES}\n]", path],
                             capture_output=True, text=True, check=True).stdout.splitlines()
    yield "the build time", int(listing[0])
    for line in listing[1:]:
        name, mtime = line.rsplit(" ", 1)
        yield name, int(mtime)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--deb", required=True)
    parser.add_argument("--rpm", required=True)
    parser.add_argument("--time", type=int, required=True, help="the moment every date must be, in seconds since 1970")
    args = parser.parse_args()
    wrong = []
    for package, dates in ((args.deb, deb_dates(args.deb)), (args.rpm, rpm_dates(args.rpm))):
        dates = list(dates)
        if len(dates) < 3:
            wrong.append(f"{package}: only {len(dates)} dates read")
        for what, date in dates:
            # gzip writes 0 for no time stamp at all.
            if date != args.time and not (date == 0 and "gzip header" in what):
                wrong.append(f"{package}: {what} is dated {date}, not {args.time}")
    if wrong:
        print("\n".join(wrong))
        print(f"the packages' dates are not all {args.time}")
        return 1
    print(f"every date in both packages is {args.time}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

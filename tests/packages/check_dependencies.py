#!/usr/bin/env python3
"""Fails unless a package's dependencies are those its system's own tools
find for the program it holds: the .deb's Depends against dpkg-shlibdeps,
run here on the unpacked program (the C library with the version its
symbols need, as Debian's policy asks: libc6 (>= ...)); the RPM's Requires
against rpm's own ELF dependency finder (%__elf_requires), where rpm is.

Usage: check_dependencies.py [--deb DEB] [--rpm RPM]"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PROGRAM = "usr/bin/khayyam-pascal"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options).stdout


def unpacked_program(folder, package, unpack):
    run(unpack(package, folder))
    program = os.path.join(folder, PROGRAM)
    if not os.path.isfile(program):
        sys.exit(f"check_dependencies.py: {package} holds no {PROGRAM}")
    return program


def deb_problems(deb):
    depends = [field.strip() for field in run(["dpkg-deb", "-f", deb, "Depends"]).split(",") if field.strip()]
    with tempfile.TemporaryDirectory() as folder:
        unpacked_program(folder, deb, lambda package, into: ["dpkg-deb", "-x", package, into])
        # dpkg-shlibdeps reads the package's name from debian/control.
        os.mkdir(os.path.join(folder, "debian"))
        with open(os.path.join(folder, "debian", "control"), "w", encoding="utf-8") as control:
            control.write("Source: khayyam-pascal\n\nPackage: khayyam-pascal\nArchitecture: any\n")
        found = run(["dpkg-shlibdeps", "-O", "-e" + PROGRAM], cwd=folder)
    wanted = [field.strip() for field in found.split("=", 1)[1].split(",")] if "=" in found else []
    problems = []
    if not any(re.fullmatch(r"libc6 \(>= [0-9][^)]*\)", field) for field in wanted):
        problems.append(f"dpkg-shlibdeps finds no versioned C library ({found.strip()!r}): fix this check")
    if sorted(depends) != sorted(wanted):
        problems.append(f"{deb}: Depends is {', '.join(depends) or 'empty'}, not {', '.join(wanted)} "
                        "as dpkg-shlibdeps finds")
    return problems


def rpm_problems(rpm):
    requires = {line.strip() for line in run(["rpm", "-qp", "--requires", rpm]).splitlines()
                if line.strip() and not line.startswith("rpmlib(")}
    finder = shlex.split(run(["rpm", "--eval", "%{__elf_requires}"]).strip())
    if not finder or not shutil.which(finder[0]):
        return [f"rpm has no ELF dependency finder ({finder}): fix this check"]
    with tempfile.TemporaryDirectory() as folder:
        program = unpacked_program(folder, rpm, lambda package, into: [
            "sh", "-c", 'rpm2cpio "$1" | (cd "$2" && cpio -idm --quiet)', "sh", package, into])
        wanted = set(run(finder, input=program + "\n").split())
    problems = []
    if not any(name.startswith("libc.so.6(GLIBC_") for name in wanted):
        problems.append(f"rpm's finder finds no versioned C library ({sorted(wanted)}): fix this check")
    if requires != wanted:
        problems.append(f"{rpm}: Requires {sorted(requires)}, not {sorted(wanted)} as rpm's finder gives")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--deb")
    parser.add_argument("--rpm")
    args = parser.parse_args()
    problems = []
    if args.deb:
        problems += deb_problems(args.deb)
    if args.rpm:
        problems += rpm_problems(args.rpm)
    if problems:
        print("\n".join(problems))
        return 1
    print("the packages' dependencies are those their systems' tools find")
    return 0


if __name__ == "__main__":
    sys.exit(main())

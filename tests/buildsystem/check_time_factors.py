#!/usr/bin/env python3
"""Fails unless every test's time limit in the builds that run slower is
its native limit times the factor tests/README.md declares for them: 3 with
the sanitizers, 8 under Wine, 4 under qemu-user. Each build is configured in
a folder of its own (the native and sanitizers' ones build their unit tests,
whose cases GoogleTest lists only once built) and its limits are read from
ctest --show-only=json-v1. A test that only a cross build has (its unit
tests as one run, Wine's prefix) has no native limit to compare with: those
are listed, not compared."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Name, configure options, factor.
BUILDS = [
    ("native", [], 1),
    ("sanitizers", ["-DCMAKE_BUILD_TYPE=Debug", "-DKHAYYAM_PASCAL_SANITIZE=ON"], 3),
    ("Wine", ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake/mingw-w64-x86_64.cmake")], 8),
    ("qemu-user", ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake/aarch64-linux-gnu.cmake")], 4),
]
# Built where they are discovered, natively: their cases are listed then.
UNIT_TEST_TARGETS = ["khayyam_unit_tests", "khayyam_console_tests"]


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{done.stdout}{done.stderr}")
    return done.stdout


def limits(build):
    """Each test's time limit, in seconds (0: none)."""
    listing = json.loads(run(["ctest", "--test-dir", build, "--show-only=json-v1"]))
    return {test["name"]: next((prop["value"] for prop in test.get("properties", []) if prop["name"] == "TIMEOUT"), 0)
            for test in listing["tests"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--parallel", default=str(os.cpu_count()))
    args = parser.parse_args()
    found = {}
    with tempfile.TemporaryDirectory() as scratch:
        for name, options, _ in BUILDS:
            build = os.path.join(scratch, name)
            run(["cmake", "-S", ROOT, "-B", build, *options])
            if "-DCMAKE_TOOLCHAIN_FILE" not in " ".join(options):
                run(["cmake", "--build", build, "--parallel", args.parallel, "--target", *UNIT_TEST_TARGETS])
            found[name] = limits(build)
    native = found["native"]
    wrong = []
    for name, _, factor in BUILDS[1:]:
        compared = sorted(set(found[name]) & set(native))
        if "end_to_end" not in compared:
            wrong.append(f"{name}: no end_to_end test to compare")
        for test in compared:
            if found[name][test] != native[test] * factor:
                wrong.append(f"{name}: {test} has {found[name][test]:g} s, not {factor} x {native[test]:g} s")
        alone = sorted(set(found[name]) - set(native))
        print(f"{name} (x{factor}): {len(compared)} tests compared; not in the native build: {', '.join(alone) or 'none'}")
    if wrong:
        print("\n".join(wrong))
        print("time limits not scaled by the factor of the build")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

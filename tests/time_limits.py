#!/usr/bin/env python3
"""Fails, naming them, when a test of a build has no time limit: without
one, ctest lets a test hang for 10,000,000 seconds, some 16 weeks. A
TIMEOUT of 0 or less is none too (ctest takes it so), and so is one of an
hour or more natively. Each limit must be a whole multiple of the build's
factor (1 natively, more under Wine, qemu-user and the sanitizers): one
that is not was set without it. Run as a test of that build: the tests
GoogleTest finds are listed only once their programs are built, so no
check at configure time can see them."""

import argparse
import json
import subprocess
import sys

# A native limit of an hour is no limit for a suite of seconds.
LONGEST_NATIVE_LIMIT = 3600


def what_is_wrong(limit, factor):
    """Why the limit is none, or is not scaled by the factor, or None."""
    if limit is None:
        return "no TIMEOUT"
    if limit <= 0:
        return f"TIMEOUT {limit:g}, which ctest takes as none"
    if limit / factor >= LONGEST_NATIVE_LIMIT:
        return f"TIMEOUT {limit:g}, {LONGEST_NATIVE_LIMIT} s or more natively"
    if limit % factor != 0:
        return f"TIMEOUT {limit:g}, not a multiple of the build's factor {factor}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--factor", type=int, default=1, help="the build's factor of every limit")
    args = parser.parse_args()
    listing = json.loads(subprocess.run([args.ctest, "--test-dir", args.build, "--show-only=json-v1"],
                                        capture_output=True, check=True).stdout)
    wrong = []
    for test in listing["tests"]:
        limit = next((prop["value"] for prop in test.get("properties", []) if prop["name"] == "TIMEOUT"), None)
        problem = what_is_wrong(limit, args.factor)
        if problem:
            wrong.append(f"{test['name']}: {problem}")
    if not listing["tests"]:
        wrong.append(f"no test listed in {args.build}")
    if wrong:
        print("tests without a time limit of the build's factor:\n  " + "\n  ".join(wrong))
        return 1
    print(f"{len(listing['tests'])} tests, each with a time limit, multiples of {args.factor}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

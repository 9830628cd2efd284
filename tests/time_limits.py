#!/usr/bin/env python3
"""Fails, naming them, when a test of a build has no time limit: without
one, ctest lets a test hang for 10,000,000 seconds, some 16 weeks. Run as a
test of that build: the tests GoogleTest finds are listed only once their
programs are built, so no check at configure time can see them."""

import argparse
import json
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    listing = json.loads(subprocess.run([args.ctest, "--test-dir", args.build, "--show-only=json-v1"],
                                        capture_output=True, check=True).stdout)
    unlimited = [test["name"] for test in listing["tests"]
                 if not any(prop["name"] == "TIMEOUT" and prop["value"] > 0 for prop in test.get("properties", []))]
    if unlimited:
        print("tests without a time limit:\n  " + "\n  ".join(unlimited))
        return 1
    print(f"{len(listing['tests'])} tests, each with a time limit")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""tests/time_limits.py on small builds of its own, one for each way a test
can go without a limit and one for each way the check could be fooled: a
test with no TIMEOUT, TIMEOUT 0 or below (none, to ctest), an hour or more,
a limit not scaled by the build's factor, a build with no test at all; and
the builds it must pass.

Usage: test_time_limits.py --cmake CMAKE --ctest CTEST"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(HERE), "time_limits.py")

# The build's factor, its tests' TIMEOUT (None: not set), and what the
# check must say of it, or None when it must pass.
CASES = [
    (1, {"limited": 10, "unlimited": None}, "unlimited: no TIMEOUT"),
    (1, {"limited": 10, "zero": 0}, "zero: TIMEOUT 0, which ctest takes as none"),
    (1, {"negative": -1}, "negative: TIMEOUT -1, which ctest takes as none"),
    (1, {"fraction": 0.5}, "fraction: TIMEOUT 0.5, not a multiple"),
    (1, {"default": 10000000}, "default: TIMEOUT 1e+07, 3600 s or more natively"),
    (1, {"hour": 3600, "under": 3599}, "hour: TIMEOUT 3600, 3600 s or more natively"),
    (8, {"hour_scaled": 8 * 3600}, "hour_scaled: TIMEOUT 28800, 3600 s or more natively"),
    (8, {"scaled": 80, "native": 10}, "native: TIMEOUT 10, not a multiple of the build's factor 8"),
    (3, {"scaled": 30, "off_by_one": 31}, "off_by_one: TIMEOUT 31, not a multiple of the build's factor 3"),
    (1, {}, "no test listed"),
    (1, {"limited": 10, "under": 3599}, None),
    (8, {"scaled": 80, "longest": 8 * 3599}, None),
]


def check(cmake, ctest, folder, factor, tests):
    """time_limits.py's status and output on a build of those tests."""
    source, build = os.path.join(folder, "source"), os.path.join(folder, "build")
    os.makedirs(source)
    lines = ["cmake_minimum_required(VERSION 3.20)", "project(fixture NONE)", "enable_testing()"]
    for name, limit in tests.items():
        lines.append(f"add_test(NAME {name} COMMAND true)")
        if limit is not None:
            lines.append(f"set_tests_properties({name} PROPERTIES TIMEOUT {limit})")
    with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as project:
        project.write("\n".join(lines) + "\n")
    subprocess.run([cmake, "-S", source, "-B", build], check=True, capture_output=True)
    done = subprocess.run([sys.executable, CHECK, "--ctest", ctest, "--build", build, "--factor", str(factor)],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--ctest", required=True)
    args = parser.parse_args()
    wrong = []
    for index, (factor, tests, expected) in enumerate(CASES):
        with tempfile.TemporaryDirectory() as folder:
            status, output = check(args.cmake, args.ctest, folder, factor, tests)
        if expected is None and status != 0:
            wrong.append(f"case {index}, factor {factor}, {tests}: refused\n{output}")
        elif expected is not None and (status == 0 or expected not in output):
            wrong.append(f"case {index}, factor {factor}, {tests}: status {status}, not refused "
                         f"saying {expected!r}\n{output}")
    if wrong:
        print("\n".join(wrong))
        return 1
    print(f"time_limits.py right on {len(CASES)} builds")
    return 0


if __name__ == "__main__":
    sys.exit(main())

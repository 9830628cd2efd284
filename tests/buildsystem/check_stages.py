#!/usr/bin/env python3
"""Fails unless every stage of CI that is named anywhere runs, and runs
something. The list is `.ci/run --list`, a stage a line, its name first;
the names come from elsewhere too:
the stage functions of .ci/run (stage_NAME), the stages its opening comment
describes, those the README and tests/README.md name, and those the fault
list's faults are caught by. Each must be listed. Then .ci/run is run with
no argument, as CI runs it, with every stage function (and the installing
of packages) made to say it ran and return: each listed stage must run,
once, and its function must hold a command beyond logging and declaring.

Usage: check_stages.py [TREE] (the source tree, by default this one)"""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# A stage function's or the installing's definition, up to its opening brace.
FUNCTION = re.compile(r"^(?:function\s+)?(stage_[A-Za-z0-9_]+|install_missing)\s*(?:\(\))?\s*\{", re.M)
# What a function may hold and still run nothing.
IDLE = re.compile(r"^\s*(\{|\}|log( .*)?;?|local( .*)?;?|:;?|true;?|return( [0-9]+)?;?|"
                  r"echo ran stage_.*;?|declare -f .*;?|stage_[A-Za-z0-9_]+ \(\))\s*$")


def read(tree, name):
    path = os.path.join(tree, name)
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as text:
        return text.read()


def named_stages(tree, script):
    """Where each stage is named outside the list, by name."""
    named = {}

    def add(where, names):
        for name in names:
            named.setdefault(name.replace("_", "-"), where)
    add(".ci/run's functions", [m.group(1)[len("stage_"):] for m in FUNCTION.finditer(script)
                               if m.group(1).startswith("stage_")])
    opening = script.split("\nset -", 1)[0]
    add(".ci/run's opening comment", re.findall(r"^#   ([a-z][a-z0-9-]*)  ", opening, re.M))
    readme = read(tree, "README.md")
    add("the README", re.findall(r"\.ci/run ([a-z][a-z0-9-]*)", readme))
    add("the README", re.findall(r"[Ss]tages? `([a-z][a-z0-9-]*)`", readme))
    for group in re.findall(r"\(((?:`[a-z][a-z0-9-]*`(?:, )?)+)\)", read(tree, "tests/README.md")):
        add("tests/README.md", re.findall(r"`([^`]+)`", group))
    add("the fault list", re.findall(r"stage=\"([^\"]+)\"", read(tree, "tests/mutation/faults.py")))
    return named


def stubbed_run(tree, script):
    """The functions that ran, in order, and each one's text, from .ci/run
    run with no argument and every stage made to return at once."""
    stubbed = FUNCTION.sub(lambda m: f'{m.group(0)} echo ran {m.group(1)}; declare -f {m.group(1)}; return 0;',
                           script)
    done = subprocess.run(["bash", "-c", stubbed, os.path.join(tree, ".ci", "run")], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=60)
    ran, bodies, current = [], {}, None
    for line in done.stdout.splitlines():
        if line.startswith("ran "):
            current = line[4:]
            ran.append(current)
            bodies[current] = []
        elif current:
            bodies[current].append(line)
    return done, ran, bodies


def main():
    tree = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", ".."))
    script = read(tree, ".ci/run")
    # A stage a line, its name first, then what it checks.
    listed = subprocess.run(["bash", os.path.join(tree, ".ci", "run"), "--list"], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=60).stdout
    listing = [line.split()[0] for line in listed.splitlines() if line.strip()]
    wrong = [] if listing else [".ci/run --list lists no stage"]
    for name, where in sorted(named_stages(tree, script).items()):
        if name not in listing:
            wrong.append(f"{name}: named in {where}, not in .ci/run --list")
    done, ran, bodies = stubbed_run(tree, script)
    for name in listing:
        function = "stage_" + name.replace("-", "_")
        if ran.count(function) != 1:
            wrong.append(f"{name}: listed, run {ran.count(function)} times by .ci/run with no argument")
        elif all(IDLE.match(line) for line in bodies[function]):
            wrong.append(f"{name}: runs nothing:\n  " + "\n  ".join(bodies[function]))
    if done.returncode != 0:
        wrong.append(f".ci/run, its stages made to return at once, ended with status {done.returncode}:\n"
                     f"{done.stderr[-600:]}")
    if wrong:
        print("\n".join(wrong))
        return 1
    print(f"{len(listing)} stages, each named where it is listed and each run: {' '.join(listing)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

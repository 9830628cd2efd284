#!/usr/bin/env python3
"""Edits, one at a time, each file that CMake makes code or text of when it
configures (the help, the manual, the version, the licence's copyright line,
the changelog's date), in a copy of the tree built once, and fails unless an
incremental build (cmake --build, with no new configure step by hand) shows
the edit in the program's output or the files it makes; then puts the file
back and checks the build does so too.

The configured inputs are found by reading the project's CMake files (the
top-level one and those it includes) for configure_file() and file(READ)
or file(STRINGS): an input that no case here edits fails the check."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Each case: the input edited, its text replaced (the first occurrence), and
# where the edit must show: a command line of the program or a file of the
# build, and the text it must hold.
CASES = [
    ("src/help.txt", "Full documentation", "Edited documentation", ["--help"], "Edited documentation"),
    ("src/help_text.h.in", "@KHAYYAM_HELP_TEXT@", "@KHAYYAM_HELP_TEXT@edited template", ["--help"],
     "edited template"),
    ("src/version.h.in", '"@PROJECT_VERSION@"', '"@PROJECT_VERSION@-edited"', ["--version"], "1.0.0-edited"),
    ("man/khayyam-pascal.1.in", ".SH NAME", '.\\" an edited manual\n.SH NAME', "khayyam-pascal.1",
     "an edited manual"),
    ("LICENSE", "Copyright (c) 2026", "Copyright (c) 2031", ["--version"], "Copyright (C) 2031"),
    ("packaging/changelog", "Wed, 23 Dec 2026", "Thu, 24 Dec 2026", "khayyam-pascal.1", " 2026-12-24 "),
    ("packaging/changelog", "Wed, 23 Dec 2026", "Thu, 24 Dec 2026", "rpm-changelog", "* Thu Dec 24 2026 "),
    # The version is the project's, and the changelog's newest entry must be
    # that version's.
    ("CMakeLists.txt", "VERSION 1.0.0", "VERSION 1.0.9", ["--version"], "khayyam-pascal 1.0.9"),
]
# Edited with the one above, which needs it.
ALONG = {"CMakeLists.txt": ("packaging/changelog", "khayyam-pascal (1.0.0)", "khayyam-pascal (1.0.9)")}


def configured_inputs():
    """The files the project's CMake files read as they configure."""
    inputs, files, seen = set(), ["CMakeLists.txt"], set()
    while files:
        name = files.pop()
        seen.add(name)
        with open(os.path.join(ROOT, name), encoding="utf-8") as cmake_file:
            text = cmake_file.read().replace("${CMAKE_CURRENT_LIST_DIR}", os.path.dirname(name))
        text = text.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "").lstrip("/")
        for included in re.findall(r"^\s*include\(([\w/.-]+\.cmake)\)", text, re.M):
            if included not in seen:
                files.append(included)
        inputs.update(re.findall(r"configure_file\(\s*([\w/.-]+)", text))
        inputs.update(re.findall(r"file\((?:READ|STRINGS)\s+([\w/.-]+)", text))
    return {os.path.normpath(name.lstrip("/")) for name in inputs}


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def shows(build, where, text):
    if isinstance(where, list):
        output = run([os.path.join(build, "khayyam-pascal"), *where]).stdout
    else:
        with open(os.path.join(build, where), encoding="utf-8") as made:
            output = made.read()
    return text in output


def edit(tree, name, old, new):
    path = os.path.join(tree, name)
    with open(path, encoding="utf-8") as source:
        text = source.read()
    if old not in text:
        sys.exit(f"{name} holds no {old!r}: rewrite this case of tests/buildsystem/check_rebuild.py")
    with open(path, "w", encoding="utf-8") as source:
        source.write(text.replace(old, new, 1))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--parallel", default=str(os.cpu_count()))
    args = parser.parse_args()
    unchecked = configured_inputs() - {case[0] for case in CASES}
    if unchecked:
        print("configured inputs no case edits: " + ", ".join(sorted(unchecked)))
        return 1
    listed = run(["git", "ls-files", "-z"], cwd=ROOT, check=True).stdout
    with tempfile.TemporaryDirectory() as scratch:
        tree, build = os.path.join(scratch, "tree"), os.path.join(scratch, "build")
        for name in filter(None, listed.split("\0")):
            if os.path.isfile(os.path.join(ROOT, name)):
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                shutil.copy2(os.path.join(ROOT, name), os.path.join(tree, name))
        rebuild = ["cmake", "--build", build, "--parallel", args.parallel, "--target", "khayyam-pascal"]
        for command in (["cmake", "-S", tree, "-B", build, "-DKHAYYAM_PASCAL_BUILD_TESTS=OFF"], rebuild):
            done = run(command)
            if done.returncode != 0:
                print(done.stdout + done.stderr)
                return 1
        failed = []
        for name, old, new, where, text in CASES:
            edits = [(name, old, new)] + ([ALONG[name]] if name in ALONG else [])
            for edited in edits:
                edit(tree, *edited)
            done = run(rebuild)
            picked_up = done.returncode == 0 and shows(build, where, text)
            for edited_name, edited_old, edited_new in edits:
                edit(tree, edited_name, edited_new, edited_old)
            done_back = run(rebuild)
            put_back = done_back.returncode == 0 and not shows(build, where, text)
            target = " ".join(where) if isinstance(where, list) else where
            print(f"{name}: {'picked up' if picked_up else 'NOT PICKED UP'} in {target}"
                  f"{'' if put_back else ', NOT PUT BACK'}")
            if not picked_up or not put_back:
                failed.append(f"{name} (in {target})")
                print((done.stdout + done.stderr)[-2000:])
    if failed:
        print("an incremental build missed the edit of " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

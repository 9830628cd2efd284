#!/usr/bin/env python3
"""Checks under Wine what the Windows installer of a build folder does to
the machine's Path, each case on a new prefix of its own:
- installed: one entry more, the program's folder, after every one that
  was there; `cmd /c khayyam-pascal.exe` in another folder finds it and
  runs it on standard input; uninstalled: the entries as before;
- an installer of a lower version replaced by this one: still that one
  entry; this one uninstalled: the entries as before.
Each value of Path is printed as it is read. Wine's uninstall leaves the
separator before the entry it took off, a `;` that names no folder, and an
install after it appends after that one: the check allows those empty
entries and no other difference.

Usage: check_msi_path.py BUILD_DIR"""

import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_msi import INSTALL_FOLDER, Wine, cache_value, check_runs, older_installer  # noqa: E402

ENVIRONMENT_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
ENTRY = INSTALL_FOLDER + "\\"


def fail(message):
    sys.exit(f"check_msi_path.py: {message}")


def machine_path(wine, step):
    """The machine's Path, as the registry holds it, printed with the step."""
    listing = wine.run("reg", "query", ENVIRONMENT_KEY, "/v", "Path").stdout.decode(errors="replace")
    found = re.search(r"^\s+Path\s+REG_(?:EXPAND_)?SZ\s+(.*?)\r?$", listing, re.MULTILINE | re.IGNORECASE)
    if not found:
        fail(f"no machine Path {step}: {listing!r}")
    print(f"Path {step}: {found[1]}")
    return found[1]


def check_path(before, after, step, installed):
    """`after` is `before`, then only empty entries (the separators Wine's
    uninstalls leave), then, if installed, the program's folder once."""
    tail = ";" + ENTRY if installed else ""
    between = after[len(before):len(after) - len(tail)]
    if not after.startswith(before) or not after.endswith(tail) or len(after) < len(before) + len(tail) \
            or between.strip(";"):
        wanted = f"with {ENTRY} at its end" if installed else "(empty entries aside)"
        fail(f"{step}, Path is not the one before {wanted}:\n  {before}\n  {after}")


def msiexec(wine, option, msi):
    if wine.msiexec(option, msi) != 0:
        fail(f"msiexec {option} {msi} /qn failed")


def check_install(wine, msi, elsewhere):
    before = machine_path(wine, "before the install")
    msiexec(wine, "/i", msi)
    check_path(before, machine_path(wine, "after the install"), "after the install", True)
    # Found by cmd in the new Path, not in the folder it runs in.
    check_runs(wine, "cmd", "/c", "khayyam-pascal.exe", folder=elsewhere)
    msiexec(wine, "/x", msi)
    check_path(before, machine_path(wine, "after the uninstall"), "after the uninstall", False)


def check_upgrade(wine, msi, older):
    before = machine_path(wine, "before the older version's install")
    msiexec(wine, "/i", older)
    step = "after the older version's install"
    check_path(before, machine_path(wine, step), step, True)
    msiexec(wine, "/i", msi)
    check_path(before, machine_path(wine, "after the upgrade"), "after the upgrade", True)
    msiexec(wine, "/x", msi)
    check_path(before, machine_path(wine, "after the uninstall"), "after the uninstall", False)


def on_new_prefix(folder, check, *arguments):
    os.mkdir(folder)
    wine = Wine(folder)
    wine.start()
    try:
        check(wine, *arguments)
    finally:
        wine.stop()


def main():
    build = os.path.abspath(sys.argv[1])
    name = cache_value(build, "CMAKE_PROJECT_NAME")
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    msi = os.path.join(build, f"{name}-{version}-win64.msi")
    with tempfile.TemporaryDirectory() as folder:
        elsewhere = os.path.join(folder, "elsewhere")
        os.mkdir(elsewhere)
        on_new_prefix(os.path.join(folder, "install"), check_install, msi, elsewhere)
        print(f"on Path once installed, off again after the uninstall: {msi}")
        older, _ = older_installer(folder, build, name, "0.0.1")
        on_new_prefix(os.path.join(folder, "upgrade"), check_upgrade, msi, older)
        print("on Path once after an upgrade from version 0.0.1")


if __name__ == "__main__":
    main()

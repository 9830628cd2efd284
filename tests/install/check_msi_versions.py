#!/usr/bin/env python3
"""Checks the Windows installer's codes across versions, as the build makes
them: the installer of a build folder (this version's) against those the
build makes from a clone of the commit with another version set
(CMakeLists.txt's and a changelog entry of its own, as the next release
sets them) and with this version but other contents (an edited README).
The product code must change with the version, the upgrade code never, the
package code with the contents; read from each installer's Property table
and summary stream. Then under Wine, on a prefix of its own: this version
installed, the other installed over it, and Windows Installer's registry of
products must hold only the other's product code; after its uninstall,
neither.

Usage: check_msi_versions.py BUILD_DIR [--other-version VERSION]"""

import argparse
import email.utils
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from check_msi import Wine, cache_value, table  # noqa: E402

# Windows Installer's registry of the products installed for every user.
PRODUCTS_KEY = "HKLM\\Software\\Classes\\Installer\\Products\\"


def fail(message):
    sys.exit(f"check_msi_versions.py: {message}")


def codes(msi):
    """The product, upgrade and package codes and the version of an installer."""
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    summary = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True, text=True).stdout
    package = re.search(r"^Revision number \(UUID\): (\{[0-9A-F-]+\})$", summary, re.M)
    if not package:
        fail(f"{msi}'s summary has no package code:\n{summary}")
    return {"product": properties["ProductCode"], "upgrade": properties["UpgradeCode"],
            "package": package.group(1), "version": properties["ProductVersion"]}


def edit(path, old, new):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    if old not in text:
        fail(f"{path} holds no {old!r}")
    with open(path, "w", encoding="utf-8") as source:
        source.write(text.replace(old, new, 1))


def next_release(clone, version, other):
    """The clone made a release of the version `other`, a day after this one."""
    edit(os.path.join(clone, "CMakeLists.txt"), f"    VERSION {version}\n", f"    VERSION {other}\n")
    changelog = os.path.join(clone, "packaging", "changelog")
    with open(changelog, encoding="utf-8") as entries:
        text = entries.read()
    signoff = re.search(r"^ -- (.*)  (.*)$", text, re.M)
    released = email.utils.parsedate_to_datetime(signoff.group(2)).timestamp()
    entry = (f"khayyam-pascal ({other}) unstable; urgency=medium\n\n  * The next release.\n\n"
             f" -- {signoff.group(1)}  {email.utils.formatdate(released + 86400)}\n\n")
    with open(changelog, "w", encoding="utf-8") as entries:
        entries.write(entry + text)


def built_msi(clone, name):
    """The installer the clone's build makes, moved out to `name`."""
    build = os.path.join(clone, "build-windows")
    subprocess.run(["cmake", "-S", clone, "-B", build, "-DKHAYYAM_PASCAL_BUILD_TESTS=OFF",
                    "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(clone, "cmake", "mingw-w64-x86_64.cmake")],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", build, "--parallel", "--target", "msi"], check=True, capture_output=True)
    made = [file for file in os.listdir(build) if file.endswith("-win64.msi")]
    if len(made) != 1:
        fail(f"{build} holds the installers {made}")
    os.replace(os.path.join(build, made[0]), name)
    os.remove(os.path.join(build, "CMakeCache.txt"))
    return name


def compare(this, other, edited):
    if other["version"] == this["version"] or edited["version"] != this["version"]:
        fail(f"the versions are {this['version']}, {other['version']} and {edited['version']}")
    if other["product"] == this["product"]:
        fail(f"versions {this['version']} and {other['version']} have one product code, {this['product']}")
    if edited["product"] != this["product"]:
        fail(f"version {this['version']} has two product codes, {this['product']} and {edited['product']}")
    if len({this["upgrade"], other["upgrade"], edited["upgrade"]}) != 1:
        fail(f"the upgrade code changed: {this['upgrade']}, {other['upgrade']}, {edited['upgrade']}")
    if len({this["package"], other["package"], edited["package"]}) != 3:
        fail(f"installers of other contents share a package code: {this['package']}, {other['package']}, "
             f"{edited['package']}")


def squashed(code):
    """A GUID as Windows Installer's registry keys name it: each of its first
    three groups reversed, each byte of the others with its digits swapped."""
    groups = code.strip("{}").upper().split("-")
    rest = "".join(groups[3:])
    return "".join(group[::-1] for group in groups[:3]) + "".join(rest[i + 1] + rest[i] for i in range(0, 16, 2))


def registered(wine, *product_codes):
    return [code for code in product_codes if wine.registry_key(PRODUCTS_KEY + squashed(code)) is not None]


def check_upgrade(folder, this_msi, other_msi, this, other):
    wine = Wine(folder)
    wine.start()
    try:
        steps = [("/i", this_msi, [this["product"]]), ("/i", other_msi, [other["product"]]),
                 ("/x", other_msi, [])]
        for option, msi, wanted in steps:
            status = wine.msiexec(option, msi)
            if status != 0:
                fail(f"msiexec {option} {os.path.basename(msi)} /qn gave status {status}")
            found = registered(wine, this["product"], other["product"])
            if found != wanted:
                fail(f"after msiexec {option} {os.path.basename(msi)}, the products registered are {found}, "
                     f"not {wanted}")
            print(f"msiexec {option} {os.path.basename(msi)}: products registered: {found or 'none'}")
    finally:
        wine.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build")
    parser.add_argument("--other-version", help="the other version (default: this one's last figure plus one)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    name = cache_value(build, "CMAKE_PROJECT_NAME")
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    figures = version.split(".")
    other_version = args.other_version or ".".join(figures[:-1] + [str(int(figures[-1]) + 1)])
    this_msi = os.path.join(build, f"{name}-{version}-win64.msi")
    with tempfile.TemporaryDirectory() as folder:
        clone = os.path.join(folder, "clone")
        subprocess.run(["git", "clone", "-q", SOURCE, clone], check=True)
        next_release(clone, version, other_version)
        other_msi = built_msi(clone, os.path.join(folder, f"{name}-{other_version}-win64.msi"))
        subprocess.run(["git", "-C", clone, "checkout", "-q", "--", "."], check=True)
        with open(os.path.join(clone, "README.md"), "a", encoding="utf-8") as readme:
            readme.write("\nAn edited README.\n")
        edited_msi = built_msi(clone, os.path.join(folder, f"{name}-{version}-edited-win64.msi"))
        this, other, edited = codes(this_msi), codes(other_msi), codes(edited_msi)
        compare(this, other, edited)
        print(f"{version}: {this}\n{other_version}: {other}\n{version}, another README: {edited}")
        check_upgrade(folder, this_msi, other_msi, this, other)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the Windows installer of a build folder (cmake --build BUILD
--target msi), first its tables with msiinfo against the project's own
facts, then under Wine on a new prefix of its own: installed with msiexec
/i /qn, its files where the README says, the installed program and the
Start menu shortcut's target each run on standard input, uninstalled with
/x /qn leaving nothing of the program; then an installer of a lower version
replaced by this one, one copy left, and a downgrade refused.

The facts: the name and version CMake has for the project (the build's
cache), the release's time from the changelog's newest entry, the upgrade
code that released installers carry (below: it can never change), and the
dialogue's texts and rows from tests/dialogue_texts.py.

Usage: check_msi.py BUILD_DIR"""

import email.utils
import os
import pwd
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.dirname(HERE))
from dialogue_texts import GREETING, HEADER, PROMPT, rows  # noqa: E402

# Every released installer's: a newer one finds the older by it.
UPGRADE_CODE = "6F1D2A64-3B0C-4F7E-9A55-8C2E1B7D4A10"
INSTALL_FOLDER = "C:\\Program Files\\khayyam-pascal"
FILES = ["khayyam-pascal.exe", "README.md", "LICENSE.txt"]
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
# The Start menus, the users' and this user's: Wine puts a per-machine
# installer's shortcut in the second.
START_MENUS = ["C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
               "C:\\users\\{user}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"]
ROW_COUNT = 34


def fail(message):
    sys.exit(f"check_msi.py: {message}")


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    fail(f"the build's cache has no {name}")


def release_time():
    """The moment of the changelog's newest entry, in seconds since 1970."""
    with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as changelog:
        for line in changelog:
            if line.startswith(" -- "):
                return int(email.utils.parsedate_to_datetime(line.split("  ", 1)[1]).timestamp())
    fail("the changelog has no sign-off line")


def table(msi, name):
    """The rows of an MSI table as dictionaries, by msiinfo."""
    text = subprocess.run(["msiinfo", "export", msi, name], check=True, capture_output=True,
                          text=True).stdout
    lines = text.split("\r\n") if "\r\n" in text else text.split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def cabinet_dates(msi):
    """The date and time of each file in the embedded cabinet, as DOS has them."""
    data = subprocess.run(["msiinfo", "extract", msi, "program.cab"], check=True,
                          capture_output=True).stdout
    offset, = struct.unpack_from("<I", data, 16)
    count, = struct.unpack_from("<H", data, 28)
    dates = set()
    for _ in range(count):
        day, moment = struct.unpack_from("<HH", data, offset + 10)
        dates.add((1980 + (day >> 9), (day >> 5) & 15, day & 31, moment >> 11, (moment >> 5) & 63,
                   (moment & 31) * 2))
        offset = data.index(b"\0", offset + 16) + 1
    return dates


def check_tables(msi, name, version, released):
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    for key, wanted in [("ProductName", name), ("ProductVersion", version),
                        ("UpgradeCode", "{" + UPGRADE_CODE + "}"), ("ALLUSERS", "1")]:
        if properties.get(key, "").upper() != wanted.upper():
            fail(f"the installer's {key} is {properties.get(key)!r}, not {wanted!r}")
    upgrades = [row for row in table(msi, "Upgrade") if row["UpgradeCode"] == "{" + UPGRADE_CODE + "}"
                and row["VersionMax"] == version and row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    actions = [row["Action"] for row in table(msi, "InstallExecuteSequence")]
    if len(upgrades) != 1 or "RemoveExistingProducts" not in actions:
        fail("the installer does not remove the older versions of its upgrade code")
    files = {row["FileName"]: row["File"] for row in table(msi, "File")}
    if sorted(files) != sorted(FILES):
        fail(f"the installer's files are {sorted(files)}, not {sorted(FILES)}")
    folders = {row["Directory"]: row for row in table(msi, "Directory")}
    components = {row["Component"]: row["Directory_"] for row in table(msi, "Component")}
    for row in table(msi, "Component"):
        folder = folders[row["Directory_"]]
        if (folder["DefaultDir"], folder["Directory_Parent"]) != (name, "ProgramFiles64Folder"):
            fail(f"the component {row['Component']} is not installed in Program Files\\{name}")
    # One shortcut, in the Start menu, to the program, started in its folder.
    shortcuts = [(row["Directory_"], row["Name"], row["Target"], row["WkDir"]) for row in table(msi, "Shortcut")]
    program_folder = components[next(row["Component_"] for row in table(msi, "File")
                                     if row["FileName"] == name + ".exe")]
    if shortcuts != [("ProgramMenuFolder", name, f"[#{files[name + '.exe']}]", program_folder)]:
        fail(f"the installer's shortcuts are not one in the Start menu to {name}.exe: {shortcuts}")
    summary = subprocess.run(["msiinfo", "suminfo", msi], check=True, capture_output=True, text=True,
                             env=dict(os.environ, TZ="UTC")).stdout.splitlines()
    if "Template: x64;1033" not in summary:
        fail("the installer is not for 64-bit Windows")
    release_date = " ".join(time.asctime(time.gmtime(released)).split())
    for line in ("Created: " + release_date, "Last saved: " + release_date):
        if line not in [" ".join(text.split()) for text in summary]:
            fail(f"the installer's summary does not say {line!r}")
    year, month, day, hour, minute, second = time.gmtime(released)[:6]
    wanted = {(year, month, day, hour, minute, second - second % 2)}
    if cabinet_dates(msi) != wanted:
        fail(f"the installer's files are dated {cabinet_dates(msi)}, not the release's {wanted}")
    return properties["ProductCode"]


# Windows Installer's standard actions on the Environment table, at the
# places its documentation's suggested sequence gives them.
PATH_ACTIONS = {"RemoveEnvironmentStrings": 3300, "WriteEnvironmentStrings": 5200}


def check_path_entry(msi, name):
    """One Environment row: the machine's Path (*), set at the install (=),
    the entry taken off at the uninstall (-), the program's folder after
    what is there ([~] first), of the program's component; and the two
    actions, unconditional, at their standard places."""
    program = next(row for row in table(msi, "File") if row["FileName"] == name + ".exe")
    component = next(row for row in table(msi, "Component") if row["Component"] == program["Component_"])
    wanted = [("=-*Path", f"[~];[{component['Directory_']}]", component["Component"])]
    listed = subprocess.run(["msiinfo", "tables", msi], check=True, capture_output=True, text=True).stdout
    if "Environment" not in listed.split():
        fail("the installer has no Environment table: nothing puts the program on Path")
    rows = [(row["Name"], row["Value"], row["Component_"]) for row in table(msi, "Environment")]
    if rows != wanted:
        fail(f"the installer's Environment rows are {rows}, not {wanted}")
    sequence = {row["Action"]: row for row in table(msi, "InstallExecuteSequence")}
    for action, number in PATH_ACTIONS.items():
        row = sequence.get(action)
        if row is None or int(row["Sequence"]) != number or row["Condition"]:
            fail(f"the installer does not run {action} at {number}, unconditionally: {row}")


class Wine:
    def __init__(self, folder):
        self.env = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
                        # No menu entries of the user's desktop for the shortcuts.
                        WINEDLLOVERRIDES="winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def start(self):
        """Makes the prefix, with Wine's server kept running for it."""
        os.mkdir(self.env["WINEPREFIX"])
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        # The prefix made first, its output to nowhere: the services it
        # starts keep running, with the descriptors they were given.
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env)

    def run(self, *command, stdin=None, cwd=None):
        return subprocess.run(["wine", *command], env=self.env, input=stdin, capture_output=True,
                              cwd=cwd, timeout=120)

    def unix_path(self, path):
        return self.run("winepath", "-u", path).stdout.decode().strip()

    def msiexec(self, option, msi):
        result = self.run("msiexec", option, msi, "/qn")
        return result.returncode

    def registry_key(self, key):
        result = self.run("reg", "query", key)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None


def shortcut_target(path):
    """The target and working folder of a shell link (.lnk)."""
    with open(path, "rb") as link:
        data = link.read()
    flags, = struct.unpack_from("<I", data, 0x14)
    offset = 0x4C
    if flags & 0x1:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:
        fail(f"the shortcut {path} has no target path")
    info = data[offset:offset + struct.unpack_from("<I", data, offset)[0]]
    base = struct.unpack_from("<I", info, 16)[0]
    target = info[base:info.index(b"\0", base)].decode("mbcs" if os.name == "nt" else "latin-1")
    offset += len(info)
    strings = {}
    for bit, key in [(0x4, "name"), (0x8, "relative"), (0x10, "folder"), (0x20, "arguments")]:
        if flags & bit:
            length, = struct.unpack_from("<H", data, offset)
            strings[key] = data[offset + 2:offset + 2 + 2 * length].decode("utf-16-le").rstrip("\0")
            offset += 2 + 2 * length
    return target, strings.get("folder"), strings.get("arguments", "")


def shortcuts(wine, name):
    user = pwd.getpwuid(os.getuid()).pw_name
    found = []
    for menu in START_MENUS:
        link = os.path.join(wine.unix_path(menu.format(user=user)), name + ".lnk")
        if os.path.exists(link):
            found.append(link)
    return found


def check_runs(wine, *command, folder=None):
    """Runs the program on a row count; a wrong run is made once more, as
    Wine now and then gives a wrong result for a run that is right every
    other time. A fault of the installed program fails both."""
    expected = (GREETING + PROMPT + HEADER + rows(ROW_COUNT)).replace("\n", "\r\n").encode()
    for attempt in (1, 2):
        result = wine.run(*command, stdin=f"{ROW_COUNT}\n".encode(), cwd=folder)
        if result.returncode == 0 and result.stdout == expected:
            return
        detail = (f"{' '.join(command)} gave status {result.returncode} and not the dialogue's text:\n"
                  f"{result.stdout[:400]!r}\n{result.stderr[:400]!r}")
        if attempt == 1:
            print(f"again: {detail}")
    fail(detail)


def check_installed(wine, name, version, product_code, readme):
    if len([file for file in installer_cache(wine) if file.lower().endswith(".msi")]) != 1:
        fail(f"not one installer in the installer cache: {installer_cache(wine)}")
    folder = wine.unix_path(INSTALL_FOLDER)
    found = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if found != sorted(FILES):
        fail(f"{INSTALL_FOLDER} holds {found}, not {sorted(FILES)}")
    with open(os.path.join(folder, "README.md"), "rb") as installed:
        if installed.read() != readme:
            fail("the installed README is not this version's")
    entry = wine.registry_key(UNINSTALL_KEY + product_code)
    if entry is None or f"DisplayVersion    REG_SZ    {version}" not in entry \
            or f"DisplayName    REG_SZ    {name}" not in entry:
        fail(f"no uninstall entry of {name} {version}")
    check_runs(wine, f"{INSTALL_FOLDER}\\{name}.exe")
    links = shortcuts(wine, name)
    if len(links) != 1:
        fail(f"not one Start menu shortcut, but {links}")
    target, working_folder, arguments = shortcut_target(links[0])
    if target.lower() != f"{INSTALL_FOLDER}\\{name}.exe".lower() or arguments:
        fail(f"the shortcut runs {target!r} {arguments!r}")
    check_runs(wine, target, folder=wine.unix_path(working_folder))


def check_removed(wine, name, product_codes):
    if os.path.exists(wine.unix_path(INSTALL_FOLDER)):
        fail(f"left after the uninstall: {INSTALL_FOLDER}")
    if shortcuts(wine, name):
        fail(f"left after the uninstall: {shortcuts(wine, name)}")
    for code in product_codes:
        if wine.registry_key(UNINSTALL_KEY + code) is not None:
            fail(f"left after the uninstall: the uninstall entry {code}")
    # The copy of the installer that Windows Installer keeps while it is installed.
    cached = installer_cache(wine)
    if cached:
        fail(f"left after the uninstall: {cached} in the installer cache")


def installer_cache(wine):
    folder = wine.unix_path("C:\\windows\\Installer")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def older_installer(folder, build, name, version):
    """This installer as a release of a lower version would have made it:
    the same upgrade code, a product code of its own, another README."""
    stage = os.path.join(folder, "older-stage")
    shutil.copytree(os.path.join(build, "msi-stage"), stage)
    with open(os.path.join(stage, "README.md"), "w", encoding="utf-8") as readme:
        readme.write(f"{name} {version}\n")
    msi = os.path.join(folder, f"{name}-{version}-win64.msi")
    code = str(uuid.uuid5(uuid.UUID(UPGRADE_CODE), version)).upper()
    subprocess.run([sys.executable, os.path.join(SOURCE, "packaging", "make_msi.py"), "--wixl", "wixl",
                    "--wxs", os.path.join(SOURCE, "packaging", "khayyam-pascal.wxs"), "--stage", stage,
                    "--epoch", "0", "--output", msi, "-D", f"Name={name}", "-D", f"Version={version}",
                    "-D", "Manufacturer=khayyam-pascal developers", "-D", "Description=older",
                    "-D", f"UpgradeCode={UPGRADE_CODE}", "-D", f"ProductCode={code}"],
                   check=True, capture_output=True)
    return msi, "{" + code + "}"


def main():
    build = os.path.abspath(sys.argv[1])
    name = cache_value(build, "CMAKE_PROJECT_NAME")
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    msi = os.path.join(build, f"{name}-{version}-win64.msi")
    product_code = check_tables(msi, name, version, release_time())
    check_path_entry(msi, name)
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        if INSTALL_FOLDER + "\\" not in readme.read():
            fail(f"the README does not say the program goes in {INSTALL_FOLDER}\\")
    with open(os.path.join(build, "msi-stage", "README.md"), "rb") as readme:
        new_readme = readme.read()
    with tempfile.TemporaryDirectory() as folder:
        wine = Wine(folder)
        wine.start()
        try:
            if wine.msiexec("/i", msi) != 0:
                fail(f"msiexec /i {msi} /qn failed")
            check_installed(wine, name, version, product_code, new_readme)
            if wine.msiexec("/x", msi) != 0:
                fail(f"msiexec /x {msi} /qn failed")
            check_removed(wine, name, [product_code])
            print(f"installed, run and removed: {msi}")

            older, older_code = older_installer(folder, build, name, "0.0.1")
            if wine.msiexec("/i", older) != 0:
                fail(f"msiexec /i {older} /qn failed")
            if wine.msiexec("/i", msi) != 0:
                fail(f"msiexec /i {msi} /qn, over version 0.0.1, failed")
            if wine.registry_key(UNINSTALL_KEY + older_code) is not None:
                fail("version 0.0.1 is still installed beside the newer one")
            check_installed(wine, name, version, product_code, new_readme)
            if wine.msiexec("/i", older) == 0:
                fail("version 0.0.1 installed over the newer one")
            check_installed(wine, name, version, product_code, new_readme)
            if wine.msiexec("/x", msi) != 0:
                fail(f"msiexec /x {msi} /qn failed")
            check_removed(wine, name, [product_code, older_code])
            print("version 0.0.1 upgraded, and not installed over the newer one")
        finally:
            wine.stop()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""check_stages.py on a small tree of its own, a .ci/run of two stages with
a README, tests/README.md and fault list naming them: the tree as it is
passes, and each way a stage can drop out while CI stays green is refused
(left out of the list, named only elsewhere, skipped or run twice by the
loop, its function gone or holding nothing to run, an empty list)."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = {
    ".ci/run": """#!/usr/bin/env bash
# What CI runs.
#   build  the build
#   pack   the packages
set -euo pipefail
cd "$(dirname "$0")/.."
stages=(build pack)
log() { printf '=== %s\\n' "$*"; }
install_missing() { echo not to be run; exit 1; }
stage_build() {
    log "Build"
    local folder=build
    make -C "$folder" all
}
function stage_pack {
    log "Pack"
    make package
}
if [ "${1:-}" = --list ]; then
    printf '%s\\n' "${stages[@]}"
    exit 0
fi
[ $# -gt 0 ] || set -- "${stages[@]}"
install_missing
for stage in "$@"; do
    "stage_${stage//-/_}"
done
""",
    "README.md": "`.ci/run pack` makes the packages; the stage `build` builds.\n",
    "tests/README.md": "- `check.sh` (`build`, `pack`): checks.\n",
    "tests/mutation/faults.py": 'FAULTS = [Fault("f", "x", "a", "b", "c", stage="pack")]\n',
}
# A file of the tree, a text of it replaced, and what the check must say
# (None: it must pass).
CASES = [
    (None, "", "", None),
    (".ci/run", "stages=(build pack)", "stages=(build)", "pack: named in .ci/run's functions"),
    (".ci/run", "function stage_pack {", "function stage_packages {", "pack: listed, run 0 times"),
    (".ci/run", '    "stage_${stage//-/_}"', '    [ "$stage" = pack ] || "stage_${stage//-/_}"',
     "pack: listed, run 0 times"),
    (".ci/run", '[ $# -gt 0 ] || set -- "${stages[@]}"', 'set -- build "${stages[@]}"',
     "build: listed, run 2 times"),
    (".ci/run", "    make package\n", "", "pack: runs nothing"),
    (".ci/run", "    make package\n", "    true\n", "pack: runs nothing"),
    (".ci/run", "    make package\n", "    local made\n    log made\n", "pack: runs nothing"),
    (".ci/run", "printf '%s\\n' \"${stages[@]}\"", ":", ".ci/run --list lists no stage"),
    (".ci/run", "#   pack   the packages\n", "#   pack   the packages\n#   deploy  the release\n",
     "deploy: named in .ci/run's opening comment"),
    ("README.md", "`.ci/run pack`", "`.ci/run deploy`", "deploy: named in the README"),
    ("README.md", "the stage `build`", "the stage `deploy`", "deploy: named in the README"),
    ("tests/README.md", "(`build`, `pack`)", "(`build`, `deploy`)", "deploy: named in tests/README.md"),
    ("tests/mutation/faults.py", 'stage="pack"', 'stage="deploy"', "deploy: named in the fault list"),
]


def checked(file, old, new):
    with tempfile.TemporaryDirectory() as tree:
        for name, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            if name == file:
                if old not in text:
                    sys.exit(f"the fixture's {name} holds no {old!r}")
                text = text.replace(old, new)
            with open(os.path.join(tree, name), "w", encoding="utf-8") as fixture:
                fixture.write(text)
        return subprocess.run([sys.executable, os.path.join(HERE, "check_stages.py"), tree],
                              capture_output=True, text=True)


def main():
    wrong = []
    for file, old, new, expected in CASES:
        done = checked(file, old, new)
        output = done.stdout + done.stderr
        if expected is None and done.returncode != 0:
            wrong.append(f"the fixture as it is: refused\n{output}")
        elif expected is not None and (done.returncode == 0 or expected not in output):
            wrong.append(f"{file}: {old!r} made {new!r}: status {done.returncode}, not refused saying "
                         f"{expected!r}\n{output}")
    if wrong:
        print("\n".join(wrong))
        return 1
    print(f"check_stages.py right on {len(CASES)} trees")
    return 0


if __name__ == "__main__":
    sys.exit(main())

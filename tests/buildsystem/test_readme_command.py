#!/usr/bin/env python3
"""readme_command.py, which tells .ci/run whether a command stands in the
README as written, and .ci/run's in_readme, which asks it, on a small
README of its own: each way a command can
seem to be there without being it (words before or after it, in a code
line, a code span or the prose; other spacing; split over two lines; a
fence line) refused, and the command as a code line (in a block, also one
indented in a list, spaces at its end aside) or a whole span taken."""

import itertools
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
README = """# A project

Build it:

```sh
cmake -S . -B build && cmake --build build
sudo cmake --install build
cmake --install build --prefix /opt  
```

- Or in a list:

  ```sh
  make check
  ```

Then run `ctest --test-dir build` or `ctest -j 4 --test-dir build` in it; the
command ./run-all --fast goes in the prose, and `` `quoted` `` in a span.

```
make \\
    all
```

~~~
make lint
~~~

Remove it with rm -rf build.
"""

# The command, and whether it stands in the README above as a command.
CASES = [
    ("cmake -S . -B build && cmake --build build", True),
    ("cmake --install build", False),
    ("cmake --install build --prefix /opt", True),
    ("cmake --install build --prefix /opt  ", False),
    ("cmake -S . -B build", False),
    ("cmake --build build", False),
    ("cmake -S .  -B build && cmake --build build", False),
    ("make check", True),
    ("  make check", False),
    ("ctest --test-dir build", True),
    ("ctest --test-dir", False),
    ("ctest -j 4 --test-dir build", True),
    ("./run-all --fast", False),
    ("the command ./run-all --fast goes in the prose, and", False),
    ("`quoted`", True),
    ("make all", False),
    ("make \\\\", False),
    ("make lint", True),
    ("rm -rf build", False),
    ("Remove it with rm -rf build.", False),
    ("```sh", False),
    ("", False),
]


def in_readme(folder):
    """A command line that runs .ci/run's own in_readme in the folder, where
    the README is the fixture and the checker this tree's."""
    os.makedirs(os.path.join(folder, "tests", "buildsystem"))
    os.symlink(os.path.join(HERE, "readme_command.py"), os.path.join(folder, "tests", "buildsystem",
                                                                      "readme_command.py"))
    with open(os.path.join(ROOT, ".ci", "run"), encoding="utf-8") as run:
        function = re.search(r"^in_readme\(\) \{\n.*?^\}\n", run.read(), re.M | re.S)
    if not function:
        sys.exit(".ci/run has no function in_readme")
    return ["bash", "-c", 'fail() { echo "$*"; exit 1; }\n' + function.group(0) + 'in_readme "$1"', "in_readme"]


def main():
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        readme = os.path.join(folder, "README.md")
        with open(readme, "w", encoding="utf-8") as fixture:
            fixture.write(README)
        checks = {"readme_command.py": [sys.executable, os.path.join(HERE, "readme_command.py"), readme],
                  ".ci/run's in_readme": in_readme(folder)}
        for (name, check), (command, stands) in itertools.product(checks.items(), CASES):
            done = subprocess.run(check + [command], capture_output=True, text=True, cwd=folder)
            if (done.returncode == 0) != stands:
                wrong.append(f"{name}: {command!r}: {'refused' if stands else 'taken'} "
                             f"({(done.stdout + done.stderr).strip()})")
    if wrong:
        print("\n".join(wrong))
        return 1
    print(f"readme_command.py and .ci/run's in_readme right on {len(CASES)} commands")
    return 0


if __name__ == "__main__":
    sys.exit(main())

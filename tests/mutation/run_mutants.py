#!/usr/bin/env python3
"""Plants each fault of faults.py in its own copy of the tree, builds that
copy, runs the whole suite on it and prints whether a test caught the fault.
A fault of the build or the packages that a stage of CI catches, not the
suite, is run through that stage alone (.ci/run STAGE) on a committed copy.

The tree as it stands is built and tested first, unchanged: a suite that
fails without a fault would seem to catch every one. A fault that does not
compile is not counted as caught; one in a file that this build does not
compile (the Windows console in a Linux build) is left out. Each run's
configure, build and test output goes to a log, LOGS/ID.log.

A maintainer's tool, and no share of faults is a target; CI runs only
--stale, which fails on an entry whose text is no longer in its file.
"""

import argparse
import concurrent.futures
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from faults import FAULTS  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def tree_files():
    """The tree's files as they stand, tracked or new, without what git
    ignores (the build folders)."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            cwd=ROOT, capture_output=True, check=True).stdout.decode()
    return [name for name in listed.split("\0") if name and os.path.isfile(os.path.join(ROOT, name))]


def why_stale(fault):
    """Why the fault cannot be planted in the tree as it stands, or ""."""
    path = os.path.join(ROOT, fault.file)
    if not os.path.isfile(path):
        return f"{fault.file} does not exist"
    with open(path, encoding="utf-8") as source:
        count = source.read().count(fault.original)
    return "" if count == 1 else f"its original text occurs {count} times in {fault.file}"


def is_compiled(build, tree, file):
    """Whether this build compiles `file`; a header counts as compiled."""
    if not file.endswith(".cpp"):
        return True
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as commands:
        compiled = {os.path.realpath(os.path.join(entry["directory"], entry["file"])) for entry in json.load(commands)}
    return os.path.realpath(os.path.join(tree, file)) in compiled


def failed_tests(ctest_output):
    """The failed tests that ctest lists at its end, with the way each failed
    when it did not simply fail (a timeout, a crash)."""
    names = []
    _, listed, listing = ctest_output.partition("The following tests FAILED:")
    for line in listing.splitlines() if listed else []:
        found = re.match(r"\s*\d+ - (.+) \((.+)\)$", line)
        if found:
            name = found[1].split("  # GetParam()")[0]
            names.append(name if found[2] == "Failed" else f"{name} ({found[2]})")
    return names


def named_briefly(names):
    """The names, those of a test suite with more than two of them failing
    given as the suite and their number."""
    suites = {}
    for name in names:
        suites.setdefault(name.split(" ")[0].rsplit(".", 1)[0] if name.count(".") > 1 else name, []).append(name)
    return ", ".join(", ".join(tests) if len(tests) <= 2 else f"{suite} ({len(tests)} tests)"
                     for suite, tests in suites.items())


def first_error(log_path):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        errors = [line.strip() for line in log if re.search(r"\berror\b", line, re.IGNORECASE)]
    return errors[0][:200] if errors else "see the log"


def copy_tree(tree, files, fault):
    """The tree's files copied to `tree`, with `fault` planted (None: none)."""
    for file in files:
        os.makedirs(os.path.dirname(os.path.join(tree, file)), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, file), os.path.join(tree, file))
    if fault:
        path = os.path.join(tree, fault.file)
        with open(path, encoding="utf-8") as source:
            text = source.read()
        with open(path, "w", encoding="utf-8") as source:
            source.write(text.replace(fault.original, fault.replacement))


@contextlib.contextmanager
def fault_folder(name, fault, args, files):
    """A folder of its own for the run `name`, the tree copied into it with
    `fault` planted (None: none); removed afterwards, or kept with --keep.
    Gives the tree's path and the run's log's."""
    folder = tempfile.mkdtemp(prefix=f"mutant-{name}-")
    tree = os.path.join(folder, "tree")
    try:
        copy_tree(tree, files, fault)
        yield tree, os.path.join(args.logs, f"{name}.log")
    finally:
        if args.keep:
            print(f"  kept {folder}", flush=True)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def run_stage(fault, stage, args, files):
    """Runs the CI stage `stage` alone (.ci/run STAGE) on a copy of the tree,
    committed as a clone of it would be, with `fault` planted (None:
    unchanged). Returns (outcome, detail): the stage's last words when it
    fails, which are what a maintainer sees."""
    name = f"{fault.id if fault else 'unchanged'}-{stage}"
    with fault_folder(name, fault, args, files) as (tree, log_path):
        for command in (["git", "init", "-q"], ["git", "add", "-A"],
                        ["git", "-c", "user.name=fault", "-c", "user.email=fault@example.org", "commit", "-qm", name]):
            subprocess.run(command, cwd=tree, check=True, capture_output=True)
        with open(log_path, "w", encoding="utf-8") as log:
            done = subprocess.run(["bash", ".ci/run", stage], cwd=tree, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
            log.write(done.stdout)
    if done.returncode == 0:
        return "survived", ""
    last = [line.strip() for line in done.stdout.splitlines() if line.strip()][-1:]
    return "caught", f"stage {stage}: {last[0][:300] if last else 'no output'}"


def run_one(fault, args, files):
    """Builds and tests one copy of the tree, with `fault` planted (None:
    unchanged). Returns (outcome, detail)."""
    name = fault.id if fault else "unchanged"
    with fault_folder(name, fault, args, files) as (tree, log_path):
        build = os.path.join(os.path.dirname(tree), "build")
        with open(log_path, "w", encoding="utf-8") as log:
            def step(command):
                log.write(f"\n$ {' '.join(command)}\n")
                log.flush()
                return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode == 0

            if not step(["cmake", "-S", tree, "-B", build, *args.cmake_arg]):
                return "did not build", "the configure step failed: " + first_error(log_path)
            if fault and not is_compiled(build, tree, fault.file):
                return "not in this build", f"{fault.file} is not compiled here"
            if not step(["cmake", "--build", build, "--parallel", str(args.parallel)]):
                return "did not build", first_error(log_path).replace(tree + os.sep, "")
            command = ["ctest", "--test-dir", build, "--parallel", str(args.parallel),
                       "--timeout", str(args.timeout), "--no-tests=error", "--output-on-failure"]
            log.write(f"\n$ {' '.join(command)}\n")
            log.flush()
            ctest = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                   errors="replace")
            log.write(ctest.stdout)
    if ctest.returncode == 0:
        return "survived", ""
    return "caught", named_briefly(failed_tests(ctest.stdout)) or "ctest failed, naming no test: see the log"


def line_for(fault, outcome, detail):
    """The line printed for a fault; and whether it is what the list expects."""
    if outcome == "caught":
        return f"caught        {fault.id}: {detail}", True
    if outcome == "survived" and fault.survives:
        return f"survived      {fault.id}, as its entry says: {fault.survives}", True
    if outcome == "survived":
        return f"SURVIVED      {fault.id} ({fault.file}): {fault.breaks}", False
    if outcome == "skipped":
        return f"skipped       {fault.id}: {detail}", True
    if outcome == "not in this build":
        return f"not built     {fault.id}: {detail}", True
    return f"{outcome.upper():13} {fault.id} ({fault.file}): {detail}", False


def report_stale(faults):
    """Prints each stale fault and why; 1 if there is one."""
    stale = [(fault, why_stale(fault)) for fault in faults]
    stale = [(fault, why) for fault, why in stale if why]
    for fault, why in stale:
        print(f"stale: {fault.id}: {why}; rewrite its entry in tests/mutation/faults.py for the code as it now is")
    if not stale:
        print(f"{len(faults)} faults, none stale")
    return 1 if stale else 0


def selected_faults(selectors):
    """The faults named by id or by file; all of them when none is named."""
    if not selectors:
        return FAULTS
    unknown = [s for s in selectors if not any(s in (fault.id, fault.file) for fault in FAULTS)]
    if unknown:
        sys.exit(f"no fault has the id or file {', '.join(unknown)}: --list shows them")
    return [fault for fault in FAULTS if fault.id in selectors or fault.file in selectors]


def parsed_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("select", nargs="*",
                        help="the ids or files (src/triangle.cpp) of the faults to plant; all by default")
    parser.add_argument("--list", action="store_true", help="list the faults and what each breaks, plant none")
    parser.add_argument("--stale", action="store_true",
                        help="list the stale faults, plant none; fail if there is one (a CI stage)")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="faults planted at the same time (default 1)")
    parser.add_argument("--parallel", type=int, default=2, help="parallel build jobs and tests of each run (default 2)")
    parser.add_argument("--timeout", type=int, default=60,
                        help="seconds a test may take before ctest stops it (default 60)")
    parser.add_argument("-k", "--keep-going", action="store_true",
                        help="go on after a fault that survives unexplained, does not build or is stale")
    parser.add_argument("--cmake-arg", action="append", default=[],
                        help="passed to the configure step, e.g. --cmake-arg=-DKHAYYAM_PASCAL_SANITIZE=ON")
    parser.add_argument("--logs", default=os.path.join(ROOT, "build-mutants"),
                        help="where the logs go (default build-mutants)")
    parser.add_argument("--keep", action="store_true", help="keep each copy of the tree and its build, and say where")
    return parser.parse_args()


def unchanged_tree_passes(faults, args, files, start):
    """Whether the unchanged tree passes the suite and every stage the faults
    run through: else they would all seem caught. As an ordinary user, the
    faults of a stage it fails (one that needs root: unshare, chroot) are
    skipped, and said to be. Returns (passes, {stage: why skipped})."""
    skipped = {}
    for stage in sorted({fault.stage for fault in faults}):
        if stage:
            outcome, detail = run_stage(None, stage, args, files)
            log = f"unchanged-{stage}.log"
        else:
            outcome, detail = run_one(None, args, files)
            log = "unchanged.log"
        if outcome != "survived" and stage and os.geteuid() != 0:
            skipped[stage] = f"as an ordinary user the unchanged tree fails the stage {stage}, run as root for it"
            print(f"skipped, the faults of stage {stage}: the unchanged tree fails it as an ordinary user ({detail}); "
                  f"see {args.logs}/{log}", flush=True)
            continue
        if outcome != "survived":
            print(f"the unchanged tree {outcome}: {detail}; see {args.logs}/{log}")
            return False, skipped
        print(f"unchanged tree: {'passes the stage ' + stage if stage else 'builds and passes'} "
              f"({time.monotonic() - start:.0f} s)", flush=True)
    return True, skipped


def planted(faults, args, files, skipped):
    """Plants each fault that is not stale nor of a stage `skipped`, --jobs at a time, printing each
    result as it comes; stops after the runs under way at the first one the
    list does not expect, unless --keep-going. Returns ({id: (outcome,
    detail)}, whether it stopped)."""
    results = {}
    stopped = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        running = {}
        for fault in faults:
            stale = why_stale(fault)
            if stale:
                results[fault.id] = ("stale", stale)
            elif fault.stage in skipped:
                results[fault.id] = ("skipped", skipped[fault.stage])
            else:
                if fault.stage:
                    running[pool.submit(run_stage, fault, fault.stage, args, files)] = fault
                else:
                    running[pool.submit(run_one, fault, args, files)] = fault
        for fault in faults:
            if fault.id in results:
                print(line_for(fault, *results[fault.id])[0], flush=True)
        for done in concurrent.futures.as_completed(running):
            fault = running[done]
            if done.cancelled():
                continue
            results[fault.id] = done.result()
            text, expected = line_for(fault, *results[fault.id])
            print(f"[{len(results):2}/{len(faults)}] {text}", flush=True)
            if not expected and not args.keep_going and not stopped:
                stopped = True
                for pending in running:
                    pending.cancel()
                print("stopping after the runs under way (--keep-going goes on)", flush=True)
    return results, stopped


def summed_up(faults, results, stopped, start):
    """Prints how many faults had each outcome; 1 if one was not what the
    list expects or the run stopped, else 0."""
    counts = {}
    unexpected = 0
    for fault in faults:
        if fault.id in results:
            outcome = results[fault.id][0]
            counts[outcome] = counts.get(outcome, 0) + 1
            unexpected += not line_for(fault, *results[fault.id])[1]
    summary = ", ".join(f"{count} {outcome}" for outcome, count in counts.items())
    print(f"{len(results)} of {len(faults)} faults planted: {summary}; {time.monotonic() - start:.0f} s in all")
    return 1 if unexpected or stopped else 0


def main():
    args = parsed_arguments()
    faults = selected_faults(args.select)
    if args.list:
        for fault in faults:
            print(f"{fault.id} ({fault.file}{', stage ' + fault.stage if fault.stage else ''}): {fault.breaks}")
            if fault.survives:
                print(f"    survives: {fault.survives}")
        return 0
    if args.stale:
        return report_stale(faults)
    os.makedirs(args.logs, exist_ok=True)
    files = tree_files()
    start = time.monotonic()
    passes, skipped = unchanged_tree_passes(faults, args, files, start)
    if not passes:
        return 1
    results, stopped = planted(faults, args, files, skipped)
    return summed_up(faults, results, stopped, start)


if __name__ == "__main__":
    sys.exit(main())

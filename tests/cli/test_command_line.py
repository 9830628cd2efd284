#!/usr/bin/env python3
"""The command line: the program run with each row's arguments, its exit
status, standard output and standard error compared with what the options'
rules give.

The rules: arguments are read as GNU tools read them, options before
operands wherever they stand, up to a "--". The first option decides:
--help and --version print their text on standard output and exit 0; an
unknown option (-h and abbreviations included) is an error; with no option,
the first operand ("-" and "" among them) is. An error is one line on
standard error, naming the argument and pointing to --help, with status 2.
No arguments, or only "--", run the dialogue.
"""

import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402

GREETING = "Welcome to Khayyam-Pascal Triangle Program.\n"
USAGE = "Usage: khayyam-pascal [--help | --version]\n"


def error(kind, argument):
    return f"khayyam-pascal: {kind} '{argument}'; try 'khayyam-pascal --help'\n"


def write_error(reason):
    return f"khayyam-pascal: write error: {reason}\n"


# What standard output must be when it is not a fixed text.
HELP = "the help"
VERSION = "the version"
DIALOGUE = "the dialogue of a run without arguments"

# (arguments, where standard output or standard error goes if not to a pipe,
#  exit status, standard output, standard error)
CASES = [
    ([], None, 0, DIALOGUE, ""),
    (["--"], None, 0, DIALOGUE, ""),
    (["--help"], None, 0, HELP, ""),
    (["--version"], None, 0, VERSION, ""),
    # The first option decides; operands wait until the options are read.
    (["--help", "--bogus"], None, 0, HELP, ""),
    (["--version", "--help"], None, 0, VERSION, ""),
    (["5", "--help"], None, 0, HELP, ""),
    (["--bogus", "--help"], None, 2, "", error("unrecognized option", "--bogus")),
    # Options are given whole, and there are no short ones.
    (["--bogus"], None, 2, "", error("unrecognized option", "--bogus")),
    (["-h"], None, 2, "", error("unrecognized option", "-h")),
    (["--he"], None, 2, "", error("unrecognized option", "--he")),
    (["--help=all"], None, 2, "", error("unrecognized option", "--help=all")),
    (["---help"], None, 2, "", error("unrecognized option", "---help")),
    # Operands: the program takes none, not even the row count.
    (["5"], None, 2, "", error("extra operand", "5")),
    (["-"], None, 2, "", error("extra operand", "-")),
    ([""], None, 2, "", error("extra operand", "")),
    (["*"], None, 2, "", error("extra operand", "*")),
    (["two words"], None, 2, "", error("extra operand", "two words")),
    (["a\tb"], None, 2, "", error("extra operand", "a?b")),
    (["x", "y"], None, 2, "", error("extra operand", "x")),
    (["--", "--help"], None, 2, "", error("extra operand", "--help")),
    (["--", "--"], None, 2, "", error("extra operand", "--")),
    (["-" * 1000], None, 2, "", error("unrecognized option", "-" * 1000)),
    # A failed write of the answer is reported as every failed write is;
    # a failed error line changes nothing of the status.
    (["--help"], "stdout", 1, None, write_error("No space left on device")),
    (["--version"], "stdout", 1, None, write_error("No space left on device")),
    (["--bogus"], "stderr", 2, "", None),
]


def is_help(text):
    """Usage first, the options and the exit statuses, in lines of 79 columns at most."""
    lines = text.split("\n")
    return (text.startswith(USAGE) and text.endswith("\n")
            and any(line.lstrip().startswith("--help ") for line in lines)
            and any(line.lstrip().startswith("--version ") for line in lines)
            and "Exit status: 0" in text and " 1 " in text and "\n2 " in text
            and all(len(line) <= 79 for line in lines))


def is_version(text, version):
    lines = text.split("\n")
    return len(lines) == 3 and lines[0] == f"khayyam-pascal {version}" and "MIT License" in lines[1] and lines[2] == ""


class Runner(Checks):
    def __init__(self, program, emulator, line_end):
        super().__init__()
        self.command = emulator + [program]
        # Where a pseudo-terminal can be had, the runs that must not read
        # anything get one as standard input: a dialogue or a key wait would
        # block on it until the time limit. Wine gets none: its console is
        # not a POSIX terminal.
        self.terminal = hasattr(os, "openpty") and line_end == "\n"
        self.time_limit = 120 if emulator else 10

    def run(self, arguments, full, reads_input):
        streams = {"stdout": subprocess.PIPE, "stderr": subprocess.PIPE}
        opened = []
        if full:
            streams[full] = open("/dev/full", "wb")
            opened.append(streams[full])
        if reads_input:
            streams["input"] = b"5\n"
        elif self.terminal:
            controller, streams["stdin"] = os.openpty()
            opened += [os.fdopen(controller), os.fdopen(streams["stdin"])]
        else:
            streams["stdin"] = subprocess.DEVNULL
        try:
            return subprocess.run(self.command + arguments, timeout=self.time_limit, **streams)
        except subprocess.TimeoutExpired:
            return None
        finally:
            for stream in opened:
                stream.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    parser.add_argument("--expected-version", required=True, help="the project's version, as CMake has it")
    args = parser.parse_args()
    line_end = "\r\n" if args.line_end == "crlf" else "\n"
    runner = Runner(args.program, args.emulator, line_end)

    def text(result_bytes):
        return result_bytes.decode(errors="replace").replace(line_end, "\n")

    dialogue = runner.run([], None, reads_input=True)
    for arguments, full, status, stdout, stderr in CASES:
        name = " ".join(repr(argument if len(argument) < 20 else argument[:8] + "...") for argument in arguments)
        name = name or "no arguments"
        if full:
            name += f", {full} full"
        result = runner.run(arguments, full, reads_input=stdout == DIALOGUE)
        if result is None:
            runner.check(name, False, f"still running after {runner.time_limit} s: it waited for input or a key")
            continue
        got_stdout = text(result.stdout) if result.stdout is not None else None
        got_stderr = text(result.stderr) if result.stderr is not None else None
        if stdout == HELP:
            stdout_right = is_help(got_stdout)
        elif stdout == VERSION:
            stdout_right = is_version(got_stdout, args.expected_version)
        elif stdout == DIALOGUE:
            stdout_right = got_stdout.startswith(GREETING) and result.stdout == dialogue.stdout
        else:
            stdout_right = stdout is None or got_stdout == stdout
        # Every line end is the platform's.
        raw_right = all(stream is None or stream.replace(line_end.encode(), b"").count(b"\n") == 0
                        for stream in (result.stdout, result.stderr))
        runner.check(name,
                     result.returncode == status and stdout_right and raw_right
                     and (stderr is None or got_stderr == stderr),
                     f"status {result.returncode} (want {status}), stdout {(result.stdout or b'')[:300]!r}, "
                     f"stderr {result.stderr!r}")
    return runner.summary()


if __name__ == "__main__":
    sys.exit(main())

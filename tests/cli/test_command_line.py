#!/usr/bin/env python3
"""The command line: the program run with each row's arguments, its exit
status, standard output and standard error compared byte for byte with what
the options' rules give.

The rules: arguments are read as GNU tools read them, options before
operands wherever they stand, up to the first "--"; after it everything is
an operand. The first option decides: --help and --version print their text
on standard output and exit 0; a wrong option is an error, named as getopt
names it ("--help=x" as an option that takes no argument, any other "--x" as
unrecognized, "-x..." by its first letter, as there are no short options);
with no option at all, the first operand ("-" and "" among them) is. Options
are given in full: no abbreviations. An error is two lines on standard
error, what is wrong and where to read more, with status 2. In the argument
named, every character that is not printable UTF-8 is shown as one "?": the
C0 controls, DEL, the C1 controls (U+0080 to U+009F), and each byte that is
not part of a well-formed UTF-8 character (lone or truncated, overlong,
surrogate, past U+10FFFF). No arguments, or only "--", run the dialogue.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from checks import Checks, add_program_arguments  # noqa: E402
from dialogue_texts import PROMPT, run_with  # noqa: E402

LICENSE = os.path.join(HERE, "..", "..", "LICENSE")

# The help's text is src/help.txt, which the build puts in the program: its
# rules are checked here (help_rules), and the program's output against it.
HELP_FILE = os.path.join(HERE, "..", "..", "src", "help.txt")
# The options the program takes, and its exit statuses: those of this table.
OPTIONS = ["--help", "--version"]


def help_rules(text, statuses):
    """What the help must be, whatever its words: the usage line naming every
    option; lines of 79 columns at most, none ending in a blank; one line
    for each option, which are all it names; the exit statuses, all of them
    and no other number, in its "Exit status:" paragraph; where the full
    documentation is. Returns the rules it breaks."""
    lines = text.split("\n")
    broken = []
    if not text.endswith("\n") or "\t" in text:
        broken.append("not lines of text, each ended by a line feed")
    if lines[0] != f"Usage: khayyam-pascal [{' | '.join(OPTIONS)}]":
        broken.append(f"usage line {lines[0]!r}")
    broken += [f"line {i + 1} is {len(line)} columns wide" for i, line in enumerate(lines) if len(line) > 79]
    broken += [f"line {i + 1} ends in a blank" for i, line in enumerate(lines) if line.endswith(" ")]
    option_lines = [line.split()[0] for line in lines if line.startswith("  --")]
    if option_lines != OPTIONS:
        broken.append(f"option lines for {option_lines}")
    named = sorted(set(re.findall(r"--[a-z-]+", text)))
    if named != sorted(OPTIONS):
        broken.append(f"names the options {named}")
    paragraphs = text.split("\n\n")
    status_paragraph = next((p for p in paragraphs if p.startswith("Exit status:")), "")
    if sorted(int(n) for n in re.findall(r"\b[0-9]+\b", status_paragraph)) != sorted(statuses):
        broken.append(f"exit statuses named: {status_paragraph!r}")
    if "man khayyam-pascal" not in paragraphs[-1]:
        broken.append("no pointer to the manual at its end")
    return broken


def version_text(version):
    """GNU's form, the copyright's year and holder those of LICENSE."""
    with open(LICENSE, encoding="utf-8") as licence:
        copyright_line = next(line for line in licence if line.startswith("Copyright (c) "))
    year_and_holder = copyright_line[len("Copyright (c) "):].rstrip("\n")
    return (f"khayyam-pascal {version}\n"
            f"Copyright (C) {year_and_holder}.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n")


TRY = "Try 'khayyam-pascal --help' for more information.\n"


def unrecognized(option):
    return f"khayyam-pascal: unrecognized option '{option}'\n" + TRY


def takes_no_argument(option):
    return f"khayyam-pascal: option '{option}' doesn't allow an argument\n" + TRY


def invalid(letter):
    return f"khayyam-pascal: invalid option -- '{letter}'\n" + TRY


def extra(operand):
    return f"khayyam-pascal: extra operand '{operand}'\n" + TRY


def write_error(reason):
    return f"khayyam-pascal: write error: {reason}\n"


# What standard output must be when it is not a fixed text.
HELP = "the help"
VERSION = "the version"
DIALOGUE = "the dialogue of a run without arguments"
# The input of a run that reads it, and what the dialogue writes for it.
DIALOGUE_INPUT = b"5\n"
DIALOGUE_TEXT = run_with(PROMPT, 5)

# Arguments are str, or bytes where they are no UTF-8. Wine hands the
# Windows program its arguments through the ANSI code page: any byte beyond
# ASCII arrives as another (é as E9, € as 80) or as '?', so rows with such
# bytes hold on POSIX systems only.
ANSI = "Wine passes arguments through the ANSI code page"
Case = collections.namedtuple("Case", "arguments status stdout stderr full posix_only", defaults=(None, None))


def shown(argument, as_shown, posix_only=ANSI):
    """An operand between two letters, and the error that names it."""
    return Case([b"a" + argument + b"b"], 2, "", extra("a" + as_shown + "b"), posix_only=posix_only)


CASES = [
    Case([], 0, DIALOGUE, ""),
    Case(["--"], 0, DIALOGUE, ""),
    Case(["--help"], 0, HELP, ""),
    Case(["--version"], 0, VERSION, ""),
    # The first option decides, wherever the operands stand.
    Case(["--help", "--bogus"], 0, HELP, ""),
    Case(["--version", "--help"], 0, VERSION, ""),
    Case(["5", "--help"], 0, HELP, ""),
    Case(["5", "--version", "-x"], 0, VERSION, ""),
    Case(["-", "--help"], 0, HELP, ""),
    Case(["--help", "--"], 0, HELP, ""),
    Case(["--bogus", "--help"], 2, "", unrecognized("--bogus")),
    Case(["-x", "--version"], 2, "", invalid("x")),
    # Several wrong arguments: the first wrong option, in order; with none,
    # the first operand.
    Case(["--bogus", "-x"], 2, "", unrecognized("--bogus")),
    Case(["-x", "--bogus"], 2, "", invalid("x")),
    Case(["--bogus", "--other"], 2, "", unrecognized("--bogus")),
    Case(["--other", "--bogus"], 2, "", unrecognized("--other")),
    Case(["5", "--bogus"], 2, "", unrecognized("--bogus")),
    Case(["--bogus", "5"], 2, "", unrecognized("--bogus")),
    Case(["5", "6", "-y", "--bogus"], 2, "", invalid("y")),
    Case(["--help=x", "--bogus"], 2, "", takes_no_argument("--help")),
    Case(["--bogus", "--version=x"], 2, "", unrecognized("--bogus")),
    Case(["5", "--version=", "--help"], 2, "", takes_no_argument("--version")),
    Case(["-", "--bogus"], 2, "", unrecognized("--bogus")),
    Case(["-", "5"], 2, "", extra("-")),
    Case(["5", "-"], 2, "", extra("5")),
    Case(["x", "y"], 2, "", extra("x")),
    Case(["", "5"], 2, "", extra("")),
    # "--" ends the options: after it all is an operand, and only the
    # first "--" is that.
    Case(["--", "--help"], 2, "", extra("--help")),
    Case(["--", "--version", "--bogus"], 2, "", extra("--version")),
    Case(["--", "--bogus"], 2, "", extra("--bogus")),
    Case(["--", "-x", "5"], 2, "", extra("-x")),
    Case(["--", "--help=x"], 2, "", extra("--help=x")),
    Case(["--bogus", "--", "5"], 2, "", unrecognized("--bogus")),
    Case(["-x", "--", "--help"], 2, "", invalid("x")),
    Case(["5", "--", "--bogus"], 2, "", extra("5")),
    Case(["5", "--", "--help"], 2, "", extra("5")),
    Case(["--", "5", "--bogus"], 2, "", extra("5")),
    Case(["5", "--", "6"], 2, "", extra("5")),
    Case(["6", "--"], 2, "", extra("6")),
    Case(["--", "--"], 2, "", extra("--")),
    Case(["--", "--", "--bogus"], 2, "", extra("--")),
    Case(["--", "-"], 2, "", extra("-")),
    Case(["--", ""], 2, "", extra("")),
    # Long options: given whole, named whole when unknown.
    Case(["--bogus"], 2, "", unrecognized("--bogus")),
    Case(["--he"], 2, "", unrecognized("--he")),
    Case(["--versio"], 2, "", unrecognized("--versio")),
    Case(["--helpx"], 2, "", unrecognized("--helpx")),
    Case(["--HELP"], 2, "", unrecognized("--HELP")),
    Case(["---help"], 2, "", unrecognized("---help")),
    Case(["--he=x"], 2, "", unrecognized("--he=x")),
    Case(["--=help"], 2, "", unrecognized("--=help")),
    Case(["-" * 1000], 2, "", unrecognized("-" * 1000)),
    # The two options take no argument, not even an empty one.
    Case(["--help=all"], 2, "", takes_no_argument("--help")),
    Case(["--help="], 2, "", takes_no_argument("--help")),
    Case(["--help=x=y"], 2, "", takes_no_argument("--help")),
    Case(["--version=1.0"], 2, "", takes_no_argument("--version")),
    # One hyphen: short options, of which there are none; the first letter
    # is named, as a character, or '?' when it is none.
    Case(["-h"], 2, "", invalid("h")),
    Case(["-v"], 2, "", invalid("v")),
    Case(["-help"], 2, "", invalid("h")),
    Case(["-xyz"], 2, "", invalid("x")),
    Case(["-zyx"], 2, "", invalid("z")),
    Case(["-\x01x"], 2, "", invalid("?")),
    Case(["-\x1b[31m"], 2, "", invalid("?")),
    Case(["-" + "x" * 1000], 2, "", invalid("x")),
    Case(["-éx"], 2, "", invalid("é"), posix_only=ANSI),
    Case([b"-\xc3"], 2, "", invalid("?"), posix_only=ANSI),
    Case([b"-\xc3x"], 2, "", invalid("?"), posix_only=ANSI),
    Case([b"-\xc2\x9b["], 2, "", invalid("?"), posix_only=ANSI),
    Case([b"-\x9b["], 2, "", invalid("?"), posix_only=ANSI),
    # Operands: the program takes none, not even the row count.
    Case(["5"], 2, "", extra("5")),
    Case(["-"], 2, "", extra("-")),
    Case([""], 2, "", extra("")),
    Case(["*"], 2, "", extra("*")),
    Case(["two words"], 2, "", extra("two words")),
    # Each class of bytes once, through a real argument (every class at its
    # edges is tested in tests/unit/shown_argument_test.cpp): a control, DEL,
    # a space, a C1 control as a lone byte and in UTF-8, printable UTF-8 of
    # two and four bytes, a surrogate, and characters cut short by the end of
    # the argument.
    shown(b"\x01", "?", posix_only=None),
    shown(b"\x7f", "?", posix_only=None),
    shown(b"\x20", " ", posix_only=None),
    shown(b"\x9b[31m", "?[31m"),
    shown(b"\xc2\x9b[31m", "?[31m"),
    shown("é".encode(), "é"),
    shown("😀".encode(), "😀"),
    shown(b"\xed\xa0\x80", "???"),
    Case([b"a\xe2\x82"], 2, "", extra("a??"), posix_only=ANSI),
    Case([b"a\xf0\x9f\x98"], 2, "", extra("a???"), posix_only=ANSI),
    # Written in pieces of 256 bytes: a message of exactly one and two
    # pieces, and arguments across many, with characters that straddle them.
    Case(["0123456789" * 17 + "012"], 2, "", extra("0123456789" * 17 + "012")),
    Case(["0123456789" * 42 + "012345678"], 2, "", extra("0123456789" * 42 + "012345678")),
    Case(["0123456789" * 100], 2, "", extra("0123456789" * 100)),
    Case(["x\x01" * 300], 2, "", extra("x?" * 300)),
    Case(["a\x01é" * 300], 2, "", extra("a?é" * 300), posix_only=ANSI),
    Case(["€\x7f😀" * 150], 2, "", extra("€?😀" * 150), posix_only=ANSI),
    # A failed write of the answer is reported as every failed write is;
    # a failed error report changes nothing of the status.
    Case(["--help"], 1, None, write_error("No space left on device"), full="stdout"),
    Case(["--version"], 1, None, write_error("No space left on device"), full="stdout"),
    Case(["--bogus"], 2, "", None, full="stderr"),
    Case(["5"], 2, "", None, full="stderr"),
]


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
            streams["input"] = DIALOGUE_INPUT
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


def case_name(case):
    def one(argument):
        if len(argument) >= 20:
            argument = argument[:8] + (b"..." if isinstance(argument, bytes) else "...")
        return repr(argument)
    name = " ".join(one(argument) for argument in case.arguments) or "no arguments"
    return name + (f", {case.full} full" if case.full else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    parser.add_argument("--expected-version", required=True, help="the project's version, as CMake has it")
    args = parser.parse_args()
    windows = args.line_end == "crlf"
    line_end = "\r\n" if windows else "\n"
    runner = Runner(args.program, args.emulator, line_end)

    def raw(text):
        return text.replace("\n", line_end).encode()

    with open(HELP_FILE, encoding="utf-8") as help_file:
        help_text = help_file.read()
    broken = help_rules(help_text, {case.status for case in CASES})
    runner.check("the help keeps its rules", not broken, "; ".join(broken))
    fixed = {HELP: raw(help_text), VERSION: raw(version_text(args.expected_version)), DIALOGUE: raw(DIALOGUE_TEXT)}

    def judge(case):
        """Runs the case: whether it passed, and what it gave."""
        result = runner.run(case.arguments, case.full, reads_input=case.stdout == DIALOGUE)
        if result is None:
            return False, f"still running after {runner.time_limit} s: it waited for input or a key"
        stdout_right = case.stdout is None or result.stdout == fixed.get(case.stdout, raw(case.stdout or ""))
        # Every line end is the platform's.
        raw_right = all(stream is None or stream.replace(line_end.encode(), b"").count(b"\n") == 0
                        for stream in (result.stdout, result.stderr))
        return (result.returncode == case.status and stdout_right and raw_right
                and (case.stderr is None or result.stderr == raw(case.stderr)),
                f"status {result.returncode} (want {case.status}), stdout {(result.stdout or b'')[:300]!r}, "
                f"stderr {(result.stderr or b'')[:600]!r}")

    for case in CASES:
        name = case_name(case)
        if windows and case.posix_only:
            print(f"skip {name}: {case.posix_only}")
            continue
        runner.check_run(name, lambda case=case: judge(case), again=windows)
    return runner.summary()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Terminal tests of the Windows build: the program run under Wine on a
pseudo-terminal, which Wine's console takes for its screen and keyboard, as
a user runs `wine khayyam-pascal.exe` in a terminal. The dialogue is typed a
line at a time with Enter, and what the console shows is compared with the
program's texts; at the end the program waits, one key press ends it with
status 0, nothing of the key is left for the next reader of the terminal,
and the terminal's settings are as they were. With standard input no
console (a pipe, a file, the null device) it ends at once.

What the console shows is the text on the screen, not Wine's bytes: Wine
draws its console with control sequences of its own (the cursor hidden
while it writes and shown again, a line's trailing blanks erased rather
than written, the indent before the answer as a cursor move, its own line
breaks where a line is wider than the screen). A model of the terminal's
screen (Screen, below) interprets them; any sequence it does not know fails
the case, so that nothing is dropped unseen. A line's trailing blanks do not
show on a screen, so the expected text is compared without them too.

Wine's console reads the terminal in raw mode, which it sets once the
program first reads the console. Until then the terminal is in line mode:
an Enter typed then is made a line feed by the terminal, which Wine's
console takes for Ctrl-J, not for Enter, and the dialogue waits for ever.
Each line is therefore typed only once the terminal is raw, as a user at a
real console types after the prompt has appeared."""

import argparse
import concurrent.futures
import os
import re
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402
from dialogue_texts import GREETING, HEADER, PROMPT, REPORT, rows, run_with  # noqa: E402
from pseudo_terminal import PseudoTerminal  # noqa: E402

# The terminal's size, told to Wine, whose console takes it for its own.
WIDTH, HEIGHT = 80, 24
# Seconds. Wine takes one or two to start, more on a busy machine.
START_LIMIT = 30.0
STEP_LIMIT = 10.0
# How long the program must still be waiting after its last row.
STILL_WAITING = 0.5
# The console's code pages follow the locale: in C.UTF-8 Wine's console
# reads the terminal as UTF-8 and hands characters to the program in code
# page 437, whatever the caller's environment says.
LOCALE = {"LC_ALL": "C.UTF-8"}


class Screen:
    """The screen of a terminal of WIDTH columns, with every line that has
    scrolled off the top kept: what a user sees and can scroll back to.
    Text wraps as a terminal wraps it, after the last column and only when
    another character follows."""

    CONTROL = re.compile(r"\x1b\[([0-9;?]*)([A-Za-z])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|[\x00-\x1f\x7f]")

    def __init__(self):
        self.lines = [[]]
        self.row = 0
        self.column = 0
        self.unknown = []

    def feed(self, data):
        text = data.decode("utf-8", errors="replace")
        at = 0
        for control in self.CONTROL.finditer(text):
            self.write(text[at:control.start()])
            self.control(control)
            at = control.end()
        self.write(text[at:])

    def write(self, text):
        for character in text:
            if self.column >= WIDTH:
                self.line_feed()
                self.column = 0
            line = self.lines[self.row]
            line.extend(" " * (self.column + 1 - len(line)))
            line[self.column] = character
            self.column += 1

    def line_feed(self):
        self.row += 1
        if self.row == len(self.lines):
            self.lines.append([])

    def control(self, match):
        whole = match.group(0)
        parameters, final = match.group(1), match.group(2)
        count = int(parameters) if parameters and parameters.isdigit() else 1
        if whole == "\r":
            self.column = 0
        elif whole == "\n":
            self.line_feed()
        elif whole == "\b":
            self.column = max(0, min(self.column, WIDTH - 1) - 1)
        elif whole == "\x07" or whole.startswith("\x1b]"):
            pass  # a bell, a window title
        elif final in "hl" and parameters == "?25":
            pass  # the cursor hidden or shown
        elif final == "C":
            self.column = min(WIDTH - 1, self.column + count)
        elif final == "D":
            self.column = max(0, min(self.column, WIDTH - 1) - count)
        elif final == "A":
            self.row = max(self.top(), self.row - count)
        elif final == "B":
            self.row = min(len(self.lines) - 1, self.row + count)
        elif final == "K" and parameters in ("", "0"):
            del self.lines[self.row][self.column:]
        elif final == "K" and parameters == "2":
            self.lines[self.row] = []
        elif final == "H" and re.fullmatch(r"(\d*)(;\d*)?", parameters):
            row, _, column = parameters.partition(";")
            self.row = self.top() + int(row or 1) - 1
            while self.row >= len(self.lines):
                self.lines.append([])
            self.column = int(column or 1) - 1
        elif final == "J" and parameters == "2":
            for row in range(self.top(), len(self.lines)):
                self.lines[row] = []
        else:
            self.unknown.append(whole)

    def top(self):
        return max(0, len(self.lines) - HEIGHT)

    def text(self):
        """The lines shown, without trailing blanks, and without the empty
        lines below the last one written."""
        shown = ["".join(line).rstrip(" ") for line in self.lines]
        while shown and not shown[-1]:
            shown.pop()
        return shown


def laid_out(text):
    """`text` as a screen of WIDTH columns shows it, compared as Screen.text()."""
    shown = []
    for line in text.split("\n"):
        shown.extend(line[at:at + WIDTH].rstrip(" ") for at in range(0, max(len(line), 1), WIDTH))
    while shown and not shown[-1]:
        shown.pop()
    return shown


class Console(PseudoTerminal):
    """A pseudo-terminal of WIDTH by HEIGHT (see PseudoTerminal), the program
    run on it under Wine as its controlling terminal, what it shows fed to a
    model of the screen; standard input or output may be something else."""

    def __init__(self, command, stdin=None, stdout=None, size=(HEIGHT, WIDTH)):
        self.screen = Screen()
        super().__init__(command, stdin=stdin, stdout=stdout, env={**os.environ, **LOCALE}, size=size)

    def shown(self, data):
        self.screen.feed(data)

    def wait_for_screen(self, expected_text, limit, reading=True):
        """Waits until the screen shows `expected_text` and, with `reading`,
        until Wine's console reads the keyboard (the terminal in key mode).
        Returns whether it did."""
        expected = laid_out(expected_text)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and not self.screen.unknown:
            if self.screen.text() == expected and (self.in_key_mode() or not reading):
                return True
            if self.process.poll() is not None and not reading:
                self.read_available(0.05)
                return self.screen.text() == expected
            self.read_available(0.05)
        return False


def screen_difference(console, expected_text):
    """Where the screen differs from `expected_text`: the first line that
    differs, with the two lines before it, on the screen and as expected."""
    screen, expected = console.screen.text(), laid_out(expected_text)
    at = next((row for row, (got, wanted) in enumerate(zip(screen, expected)) if got != wanted),
              min(len(screen), len(expected)))
    start = max(0, at - 2)
    detail = (f"the screen differs at line {at + 1} of {len(screen)} (of {len(expected)} expected): "
              f"shows {screen[start:at + 1]!r}, expected {expected[start:at + 1]!r}")
    if console.screen.unknown:
        detail += f"; controls the screen model does not know: {console.screen.unknown[:5]!r}"
    return detail


def run_to_key_wait(command, steps, count, size=(HEIGHT, WIDTH)):
    """Starts the program on a console and types each line of `steps` and
    Enter once the console shows the question and reads the keyboard; then
    waits for the header and `count` rows. Returns (console, the text the
    screen shows, the failure or "")."""
    console = Console(command, size=size)
    text = GREETING + PROMPT
    if not console.wait_for_screen(text, START_LIMIT):
        return console, text, "no prompt, or no console reading the keyboard; " + screen_difference(console, text)
    for at, (line, shown_after) in enumerate(steps):
        console.type(line.encode() + b"\r")
        # Wine's console echoes the line where the cursor stands.
        text += line + "\n" + shown_after
        # After the last line the rows follow at once.
        if at < len(steps) - 1 and not console.wait_for_screen(text, STEP_LIMIT):
            return console, text, f"after {line!r}, " + screen_difference(console, text)
    text += HEADER + rows(count)
    if not console.wait_for_screen(text, STEP_LIMIT):
        return console, text, screen_difference(console, text)
    time.sleep(STILL_WAITING)
    if console.process.poll() is not None:
        return console, text, f"ended without a key, status {console.process.poll()}"
    return console, text, ""


def end_with_key(console, text, key, end_limit=STEP_LIMIT):
    """Types the key; the program must end with status 0, show nothing of
    it, leave nothing of it unread and give the terminal back as it was."""
    console.type(key)
    status = console.wait(end_limit)
    problems = []
    if status != 0:
        problems.append(f"status {status}" + (" (still waiting)" if status is None else ""))
    if console.screen.text() != laid_out(text) or console.screen.unknown:
        problems.append("after the key, " + screen_difference(console, text))
    if status is not None:
        problems.append(console.given_back())
    return "; ".join(problem for problem in problems if problem)


# (name, [(line typed, what the program shows after it)], rows shown)
DIALOGUES = [
    ("a count", [("5", "")], 5),
    ("a count above 34 answered n", [("40", REPORT), ("n", "")], 40),
    ("a count above 34 answered y, then a new count", [("40", REPORT), ("y", PROMPT), ("3", "")], 3),
    # The answer takes one character: the count comes from the rest of its line.
    ("y and a count on the answer's line", [("50", REPORT), ("y 2", PROMPT)], 2),
]
COUNT_3 = [("3", "")]

# (name, the bytes the terminal sends for the key). Under Wine, in code page
# 437. The codes _getch gives for them are in the names: those of two codes
# are read whole, a character of code 0xE0 is no key's first code.
KEYS = [
    ("a letter", b"q"),
    ("Enter", b"\r"),
    ("an arrow key (0xE0 and H)", b"\x1b[A"),
    ("an editing key, Delete (0xE0 and S)", b"\x1b[3~"),
    ("Ctrl and an arrow key (0xE0 and t)", b"\x1b[1;5C"),
    ("Alt and an arrow key (0 and 0x98)", b"\x1b[1;3A"),
    ("Alt and a letter", b"\x1bx"),
    ("a character beyond ASCII (é, 0x82)", "é".encode()),
    ("a character of the code of the prefix (α, 0xE0)", "α".encode()),
    ("a character the code page lacks (€, as ?)", "€".encode()),
    # _getch reads Ctrl-C as a key: a Windows console user's "press any key"
    # ends with it, as with any other, with status 0. Wine's console sends
    # it as the Ctrl-C event all the same, whose handler ends the program
    # at once, also with status 0: the same for the user.
    ("Ctrl-C", b"\x03"),
]


def key_wait_case(command, steps, count, key, size=(HEIGHT, WIDTH)):
    """The dialogue of `steps` up to the key wait after `count` rows, ended
    by `key`."""
    console, text, failure = run_to_key_wait(command, steps, count, size)
    try:
        failure = failure or end_with_key(console, text, key)
    finally:
        console.close()
    return not failure, failure


def function_key_case(command):
    """A function key ends the wait on Windows (0 and a code). Wine 8's
    _getch gives no code for F1 to F12 and goes on waiting: then the next
    key ends it. Either way nothing of F5 may be shown or left."""
    console, text, failure = run_to_key_wait(command, COUNT_3, 3)
    try:
        if not failure:
            console.type(b"\x1b[15~")
            if console.wait(STILL_WAITING) is None:
                failure = end_with_key(console, text, b"q")
                failure = failure and f"after F5 and a letter: {failure}"
            else:
                failure = end_with_key(console, text, b"")
    finally:
        console.close()
    return not failure, failure


def read_pipe(read_end, size, limit):
    """What comes through the pipe: `size` bytes, or less at its end or once
    `limit` seconds have passed."""
    written = b""
    deadline = time.monotonic() + limit
    while len(written) < size and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.1)[0]:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            written += chunk
    return written


def no_console_input_case(command, stdin_kind, stdout_kind):
    """Standard input a pipe (kept open), a file or the null device, the
    terminal the console: the program ends without a key once it has
    written its rows."""
    count = 0 if stdin_kind == "the null device" else 3
    expected = run_with(PROMPT, count)
    with tempfile.TemporaryFile() as input_file:
        input_file.write(b"3\n")
        input_file.seek(0)
        stdin = {"a pipe": subprocess.PIPE, "a file": input_file, "the null device": subprocess.DEVNULL}[stdin_kind]
        read_end, write_end = os.pipe() if stdout_kind == "a pipe" else (None, None)
        console = Console(command, stdin=stdin, stdout=write_end)
    problems = []
    try:
        if write_end is not None:
            os.close(write_end)
        if stdin_kind == "a pipe":
            console.process.stdin.write(b"3\n")
            console.process.stdin.flush()
        if read_end is None:
            if not console.wait_for_screen(expected, START_LIMIT, reading=False):
                problems.append(screen_difference(console, expected))
        else:
            expected_bytes = expected.replace("\n", "\r\n").encode()
            written = read_pipe(read_end, len(expected_bytes), START_LIMIT)
            if written != expected_bytes:
                problems.append(f"wrote {written[-200:]!r}")
        status = console.wait(STEP_LIMIT)
        if status != 0:
            problems.append(f"status {status}" + (" (still waiting)" if status is None else ""))
        if console.settings() != console.settings_before:
            problems.append("settings changed")
    finally:
        if console.process.stdin:
            console.process.stdin.close()
        if read_end is not None:
            os.close(read_end)
        console.close()
    return not problems, "; ".join(problems)


def output_to_a_pipe_case(command):
    """Standard output a pipe, standard input the console: the key is
    waited for once the rows are written, and the program's text goes to
    the pipe; the screen shows the count's echo alone."""
    read_end, write_end = os.pipe()
    console = Console(command, stdout=write_end)
    os.close(write_end)
    expected = run_with(PROMPT, 3).replace("\n", "\r\n").encode()
    failure = ""
    try:
        if not console.wait_for_screen("", START_LIMIT):
            failure = "no console reading the keyboard; " + screen_difference(console, "")
        else:
            console.type(b"3\r")
            written = read_pipe(read_end, len(expected), STEP_LIMIT)
            time.sleep(STILL_WAITING)
            if console.process.poll() is not None:
                failure = f"ended without a key, status {console.process.poll()}"
            else:
                failure = end_with_key(console, "3\n", b"q")
            if console.process.poll() is None:
                console.process.kill()
            written += read_pipe(read_end, 65536, STEP_LIMIT)
            if written != expected:
                failure += f"; wrote {written[-200:]!r}"
    finally:
        os.close(read_end)
        console.close()
    return not failure, failure


def cases(command):
    """(name, function, arguments) of every case, in the order printed."""
    table = [(f"dialogue, {name}", key_wait_case, (command, steps, count, b"q")) for name, steps, count in DIALOGUES]
    # As a new pseudo-terminal is: Wine's console is WIDTH columns wide then too.
    table.append(("dialogue on a terminal that tells no size", key_wait_case,
                  (command, DIALOGUES[1][1], 40, b"q", (0, 0))))
    table += [(f"key wait, {name}", key_wait_case, (command, COUNT_3, 3, key)) for name, key in KEYS]
    table.append(("key wait, a function key (F5)", function_key_case, (command,)))
    table += [(f"input from {stdin_kind}, output to {stdout_kind}: no key waited for", no_console_input_case,
               (command, stdin_kind, stdout_kind))
              for stdin_kind in ("a pipe", "a file", "the null device") for stdout_kind in ("the console", "a pipe")]
    table.append(("input from the console, output to a pipe: a key waited for", output_to_a_pipe_case, (command,)))
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    parser.add_argument("--jobs", type=int, default=4, help="cases run at once")
    args = parser.parse_args()
    command = args.emulator + [args.program]
    checks = Checks()
    table = cases(command)
    # Each case in a process of its own, so that each starts the program
    # from a single thread. A case that fails is run once more (Wine), its
    # first result printed beside the second.
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        first_runs = [pool.submit(function, *arguments) for _, function, arguments in table]
        second_runs = [pool.submit(function, *arguments) if not first_run.result()[0] else None
                       for (_, function, arguments), first_run in zip(table, first_runs)]
    for (name, _, _), *runs in zip(table, first_runs, second_runs):
        results = iter(runs)
        checks.check_run(name, lambda: next(results).result(), again=True)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())

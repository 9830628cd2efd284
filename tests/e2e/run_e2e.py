#!/usr/bin/env python3
"""End-to-end tests: run the built program on given standard input and compare
its whole standard output, its standard error and its exit status.

Expected rows come from math.comb reduced modulo 2^32, not from the program.
"""

import argparse
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402
from dialogue_texts import GREETING, HEADER, PROMPT, REPORT, dialogue_cases, rows, run_with  # noqa: E402
from pseudo_terminal import PseudoTerminal  # noqa: E402

# (name, standard input, expected standard output): the table of dialogue
# cases that the in-process test runs too, and the rows of one case written
# out, which checks the rows computed for all the others.
CASES = [(name.replace("_", " "), stdin, expected) for name, stdin, expected, _ in dialogue_cases()] + [
    ("four rows as written out", b"4\n", GREETING + PROMPT + HEADER + "1 \n1 1 \n1 2 1 \n1 3 3 1 \n"),
]


def run_bounded(command, stdin, limit, timeout=120):
    """subprocess.run with standard output and error captured, but no more than
    `limit` bytes of either: a program that writes more (a faulty build that
    prints without end) is killed at once, and what it wrote is cut there."""
    process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    captured = {}

    def collect(stream):
        data = b""
        while len(data) <= limit:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                break
            data += chunk
        if len(data) > limit:
            process.kill()
        captured[stream] = data[:limit + 1]

    readers = [threading.Thread(target=collect, args=(stream,)) for stream in (process.stdout, process.stderr)]
    for reader in readers:
        reader.start()
    try:
        status = process.wait(timeout=timeout)
    finally:
        if process.poll() is None:
            process.kill()
        for reader in readers:
            reader.join()
        process.stdout.close()
        process.stderr.close()
    return subprocess.CompletedProcess(command, status, captured[process.stdout], captured[process.stderr])


def limit_for(expected):
    """How much a run may write when `expected` is what it should."""
    return len(expected) + 4096


def limit_measured_program():
    """Bounds a program measured by the helper (which passes the limits on):
    a faulty build that prints without end is stopped by SIGXFSZ, or by
    SIGXCPU where its output goes to /dev/null, rather than filling the disk
    or running on after the helper's timeout."""
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))
    resource.setrlimit(resource.RLIMIT_CPU, (30, 40))


class Runner(Checks):
    def __init__(self, program, emulator):
        super().__init__()
        self.command = emulator + [program]
        # A Windows program, run under Wine.
        self.windows = program.endswith(".exe")

    def run(self, stdin_bytes, limit):
        with tempfile.TemporaryFile() as stdin_file:
            stdin_file.write(stdin_bytes)
            stdin_file.seek(0)
            return run_bounded(self.command, stdin_file, limit)

    def run_measured(self, helper, stdin_bytes, keep_output=True):
        """Runs the program and returns (exit status, stdout bytes, peak resident set in KiB)."""
        with tempfile.TemporaryDirectory() as folder:
            stdin_path = os.path.join(folder, "in")
            stdout_path = os.path.join(folder, "out") if keep_output else os.devnull
            with open(stdin_path, "wb") as stdin_file:
                stdin_file.write(stdin_bytes)
            measured = subprocess.run([helper, stdin_path, stdout_path] + self.command, capture_output=True,
                                      check=True, timeout=120, preexec_fn=limit_measured_program)
            status, peak = (int(field) for field in measured.stdout.split())
            if not keep_output:
                return status, b"", peak
            with open(stdout_path, "rb") as stdout_file:
                return status, stdout_file.read(), peak


def first_difference(actual, expected):
    for i, (a, b) in enumerate(zip(actual, expected)):
        if a != b:
            return f"first difference at byte {i}: got {actual[max(0, i - 40):i + 40]!r}, want {expected[max(0, i - 40):i + 40]!r}"
    return f"lengths differ: got {len(actual)} bytes, want {len(expected)}"


def test_cases(runner, line_end):
    for name, stdin_bytes, expected_text in CASES:
        expected = expected_text.replace("\n", line_end).encode()

        def attempt(stdin_bytes=stdin_bytes, expected=expected):
            result = runner.run(stdin_bytes, limit_for(expected))
            return (result.stdout == expected and result.returncode == 0 and result.stderr == b"",
                    f"status {result.returncode}, stderr {result.stderr[:200]!r}; "
                    + ("" if result.stdout == expected else first_difference(result.stdout, expected)))
        runner.check_run(name, attempt, again=runner.windows)


def test_huge_input(runner, helper, line_end):
    """Megabytes of digits or blanks are read in the memory a small input takes."""
    _, _, small_peak = runner.run_measured(helper, b"3\n")
    huge_inputs = [
        ("megabytes of digits", b"7" * (32 << 20) + b"\n", run_with(PROMPT, 0)),
        ("megabytes of blanks before the count", b" \n\t" * (10 << 20) + b"3\n", run_with(PROMPT, 3)),
        ("megabytes of blanks before the answer", b"50\n" + b"\n" * (32 << 20) + b"n\n",
         run_with(PROMPT + REPORT, 50)),
    ]
    for name, stdin_bytes, expected_text in huge_inputs:
        status, stdout, peak = runner.run_measured(helper, stdin_bytes)
        expected = expected_text.replace("\n", line_end).encode()
        runner.check(name, status == 0 and stdout == expected and peak - small_peak < 1024,
                     f"status {status}, peak {peak} KiB against {small_peak} KiB; "
                     + ("" if stdout == expected else first_difference(stdout, expected)))


def test_memory_does_not_grow(runner, helper):
    """Nothing is allocated per row: 300,000 rows take the memory 5 rows take."""
    _, _, five_rows_peak = runner.run_measured(helper, b"5\n")
    status, _, many_rows_peak = runner.run_measured(helper, b"300000\nn\n", keep_output=False)
    runner.check("300000 rows in the memory of 5", status == 0 and many_rows_peak - five_rows_peak <= 512,
                 f"status {status}, peak {many_rows_peak} KiB against {five_rows_peak} KiB")


def test_write_errors(runner, line_end):
    """Output that cannot be written is reported once on standard error with status 1."""
    def report(reason):
        return f"khayyam-pascal: write error: {reason}{line_end}".encode()

    # A full disk: the greeting, the first write, fails.
    with tempfile.TemporaryFile() as stdin_file, open("/dev/full", "wb") as full:
        stdin_file.write(b"5\n")
        stdin_file.seek(0)
        result = subprocess.run(runner.command, stdin=stdin_file, stdout=full, stderr=subprocess.PIPE, timeout=60)
    runner.check("full disk at the greeting",
                 result.returncode == 1 and result.stderr == report("No space left on device"),
                 f"status {result.returncode}, stderr {result.stderr!r}")

    result = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh"] + runner.command, input=b"5\n",
                            stderr=subprocess.PIPE, timeout=60)
    runner.check("closed standard output",
                 result.returncode == 1 and result.stderr == report("Bad file descriptor"),
                 f"status {result.returncode}, stderr {result.stderr!r}")

    if runner.windows:
        # Windows has no file-size limit: under Wine the write past it fails
        # as "Invalid argument", which is Wine's, not the program's, choice.
        return
    # A file that can grow only to the end of a write: the next write, at
    # each point of a run in turn, fails whole. The run's writes: greeting,
    # prompt, the three report lines and the indent, prompt, header, rows.
    stdin_bytes = b"50\ny\n3\n"
    writes = [GREETING, PROMPT] + REPORT.splitlines(keepends=True) + [PROMPT, HEADER] + rows(3).splitlines(True)
    points = ["the first prompt", "the report's first line", "its second line", "its third line", "the indent",
              "the second prompt", "the header", "row 1", "row 2", "row 3"]
    for point, written_before in zip(points, range(1, len(writes))):
        expected = "".join(writes[:written_before]).encode()
        result, written = run_with_file_size_limit(runner, stdin_bytes, len(expected))
        runner.check(f"file full at {point}",
                     result.returncode == 1 and result.stderr == report("File too large") and written == expected,
                     f"status {result.returncode}, stderr {result.stderr!r}, wrote {written[-40:]!r}")

    # A file that can grow by only part of a row: that row's write comes
    # back short, and the write of its rest fails.
    expected = run_with(PROMPT, 2).encode()[:200]
    result, written = run_with_file_size_limit(runner, b"2\n", len(expected))
    runner.check("short write then a failed one",
                 result.returncode == 1 and result.stderr == report("File too large") and written == expected,
                 f"status {result.returncode}, stderr {result.stderr!r}, wrote {written[-40:]!r}")


def run_with_file_size_limit(runner, stdin_bytes, size_limit):
    """Runs the program with its output to a file that cannot grow past
    `size_limit` bytes; returns the run and what the file holds."""
    def cap_file_size():
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    with tempfile.TemporaryFile() as stdout_file:
        result = subprocess.run(runner.command, input=stdin_bytes, stdout=stdout_file, stderr=subprocess.PIPE,
                                timeout=60, preexec_fn=cap_file_size)
        stdout_file.seek(0)
        return result, stdout_file.read()


def test_unreadable_input(runner, line_end):
    """Standard input that cannot be read counts as input that has ended."""
    expected = run_with(PROMPT, 0).replace("\n", line_end).encode()
    for name, redirection in (("closed standard input", "<&-"), ("directory as standard input", "</")):
        result = run_bounded(["sh", "-c", f'exec "$@" {redirection}', "sh"] + runner.command, None,
                             limit_for(expected), timeout=60)
        runner.check(name, result.returncode == 0 and result.stdout == expected and result.stderr == b"",
                     f"status {result.returncode}, stdout {result.stdout[-100:]!r}, stderr {result.stderr!r}")


def read_lines(stream, count):
    data = b""
    while data.count(b"\n") < count:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        data += chunk
    return data


def test_closed_pipe(runner, line_end):
    """A reader that goes away: quiet death by SIGPIPE, or a reported error when SIGPIPE is ignored.
    Windows has no SIGPIPE: there the program ends as quietly, with the status a POSIX shell shows
    for SIGPIPE, 141."""
    windows = line_end == "\r\n"
    for ignore_sigpipe in (False,) if windows else (False, True):
        process = subprocess.Popen(
            runner.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_sigpipe else None,
            restore_signals=True)
        process.stdin.write(b"100000\nn\n")
        process.stdin.close()
        head = read_lines(process.stdout, 3)
        process.stdout.close()
        stderr = process.stderr.read()
        status = process.wait(timeout=60)
        expected_start = GREETING.replace("\n", line_end).encode()
        if windows:
            runner.check("closed pipe ends quietly with status 141",
                         status == 141 and stderr == b"" and head.startswith(expected_start),
                         f"status {status}, stderr {stderr!r}")
        elif ignore_sigpipe:
            runner.check("closed pipe with SIGPIPE ignored",
                         status == 1 and stderr == b"khayyam-pascal: write error: Broken pipe\n"
                         and head.startswith(expected_start),
                         f"status {status}, stderr {stderr!r}")
        else:
            runner.check("closed pipe ends quietly by SIGPIPE",
                         status == -signal.SIGPIPE and stderr == b"" and head.startswith(expected_start),
                         f"status {status}, stderr {stderr!r}")


def test_non_blocking_streams(runner):
    """Standard streams that a parent made non-blocking: a read or a write that
    would block waits until it can go on, and every byte gets through."""
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    process = subprocess.Popen(runner.command, stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(read_end)
    # The count comes only once the program has asked for it and found nothing
    # to read, and the writer keeps its end open: the count is all the program
    # gets, with no end of input to wake a wait that waits for the wrong thing.
    asked = read_lines(process.stdout, 3)
    time.sleep(0.3)
    try:
        os.write(write_end, b"5\n")
    except BrokenPipeError:
        pass  # the program took the empty pipe for the end of its input
    try:
        rest, stderr = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()  # still waiting, with the count there to read
        rest, stderr = process.communicate()
    os.close(write_end)
    expected = run_with(PROMPT, 5).encode()
    runner.check("non-blocking input: a count that comes late is read",
                 asked + rest == expected and process.returncode == 0 and stderr == b"",
                 f"status {process.returncode}, stderr {stderr!r}; " + first_difference(asked + rest, expected))

    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    with tempfile.TemporaryFile() as stdin_file:
        stdin_file.write(b"3000\nn\n")
        stdin_file.seek(0)
        process = subprocess.Popen(runner.command, stdin=stdin_file, stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    # A slow reader: the pipe fills up before it reads anything.
    time.sleep(0.3)
    with os.fdopen(read_end, "rb") as output:
        stdout = output.read()
    stderr = process.stderr.read()
    status = process.wait(timeout=60)
    expected = run_with(PROMPT + REPORT, 3000).encode()
    runner.check("non-blocking output into a slow reader: every byte arrives",
                 stdout == expected and status == 0 and stderr == b"",
                 f"status {status}, stderr {stderr!r}; " + first_difference(stdout, expected))


# What a console (Wine's, on a terminal) adds around the text: cursor and
# title sequences, and carriage returns.
CONSOLE_CONTROLS = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\r")


def shown_lines(text):
    """The lines a console shows for `text`: without its controls, and without the
    blanks at the ends of lines, which a console's screen does not keep."""
    text = text if isinstance(text, bytes) else text.encode()
    return re.sub(rb" +\n", b"\n", CONSOLE_CONTROLS.sub(b"", text))


def run_on_console(runner, stdin_name, count):
    """Runs the program with its output on a terminal, its controlling one, and
    its input from there (the count typed once asked for), from the null device,
    or from a file or a pipe holding the count. Types a key once the rows stand
    there, if the program is still running then; kills it if it has not ended a
    minute after the start. Returns (status, whether a key was typed, output
    as the console shows it)."""
    count_text = f"{count}\n".encode()
    with tempfile.TemporaryFile() as count_file:
        count_file.write(count_text)
        count_file.seek(0)
        stdin = {"the console": None, "a file": count_file, "a pipe": subprocess.PIPE,
                 "the null device": subprocess.DEVNULL}[stdin_name]
        console = PseudoTerminal(runner.command, stdin=stdin)
    try:
        if stdin_name == "a pipe":
            console.process.stdin.write(count_text)
            console.process.stdin.close()
        count_typed = stdin_name != "the console"
        key_typed = False
        deadline = time.monotonic() + 60
        while console.process.poll() is None and time.monotonic() < deadline:
            console.read_available(0.1)
            shown = shown_lines(console.output)
            # Wine's console reads the terminal raw, once it has set it so.
            if not count_typed and shown.endswith(PROMPT.encode()) and (console.in_key_mode() or not runner.windows):
                console.type(count_text.replace(b"\n", b"\r"))
                count_typed = True
            if not key_typed and shown.endswith(shown_lines(HEADER + rows(count))):
                # The rows are there: a program that waits for a key waits now,
                # one that does not ends within half a second.
                try:
                    console.process.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    console.type(b"q")
                    key_typed = True
        if console.process.poll() is None:
            console.process.kill()
        # What the program showed last.
        status = console.wait(1.0)
        return status, key_typed, shown_lines(console.output)
    finally:
        console.close()


def test_key_wait_only_on_a_console(runner):
    """The closing key wait waits only when standard input is the console. With the
    input from a file, a pipe or the null device the program ends at once, even with
    its output on a console: Windows' console call would read the keyboard all the same."""
    def outcome(status, key_typed):
        return (f"status {status}" + (", killed a minute after the start" if status == -signal.SIGKILL else "")
                + (", a key typed" if key_typed else ", no key typed"))

    for stdin_name, count in (("a file", 3), ("a pipe", 3), ("the null device", 0)):
        status, key_typed, output = run_on_console(runner, stdin_name, count)
        runner.check(f"input from {stdin_name}, output on a console: ends without a key",
                     status == 0 and not key_typed and output.endswith(shown_lines(HEADER + rows(count))),
                     f"{outcome(status, key_typed)}, output {output!r}")
    status, key_typed, output = run_on_console(runner, "the console", 3)
    runner.check("input from the console: waits for a key, which ends it",
                 status == 0 and key_typed and output.endswith(shown_lines(HEADER + rows(3))),
                 f"{outcome(status, key_typed)}, output {output!r}")


def test_flush_before_read(runner, line_end):
    """Each question is on the screen before the program waits for its answer."""
    process = subprocess.Popen(runner.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    steps = [
        (None, GREETING + PROMPT),
        (b"50\n", REPORT),
        (b"y\n", PROMPT),
        (b"3\n", HEADER + rows(3)),
    ]
    seen = b""
    all_seen = True
    for typed, expected_text in steps:
        if typed is not None:
            process.stdin.write(typed)
            process.stdin.flush()
        expected = expected_text.replace("\n", line_end).encode()
        deadline = time.monotonic() + 30
        got = b""
        while len(got) < len(expected) and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.5)
            if ready:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    break
                got += chunk
        seen += got
        if got != expected:
            all_seen = False
            break
    process.stdin.close()
    rest = process.stdout.read(4096)
    if rest:
        process.kill()
    status = process.wait(timeout=60)
    runner.check("questions are flushed before each read", all_seen and rest == b"" and status == 0,
                 f"status {status}; saw {seen!r}, then {rest[:200]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    parser.add_argument("--peak-memory-helper", help="measure_peak_memory, for the tests of huge inputs")
    args = parser.parse_args()
    runner = Runner(args.program, args.emulator)
    line_end = "\r\n" if args.line_end == "crlf" else "\n"

    test_cases(runner, line_end)
    if sys.platform != "win32":
        # These need select() on pipes, /dev/full and a POSIX shell: a POSIX
        # machine, which Wine runs on too.
        test_flush_before_read(runner, line_end)
        test_write_errors(runner, line_end)
        test_unreadable_input(runner, line_end)
        test_key_wait_only_on_a_console(runner)
    if args.peak_memory_helper:
        test_huge_input(runner, args.peak_memory_helper, line_end)
        test_memory_does_not_grow(runner, args.peak_memory_helper)
    # Windows has no SIGPIPE, but ends as quietly; qemu-user passes SIGPIPE on.
    test_closed_pipe(runner, line_end)
    if sys.platform != "win32" and not args.emulator:
        test_non_blocking_streams(runner)

    return runner.summary()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Terminal tests: run the program on a pseudo-terminal and check its closing
key wait: it waits, without using the processor, it does not echo, one key
press ends it with nothing of the key left unread, a paste the terminal
brackets is read to its end however slowly it comes, and the terminal
settings and paste mode are the same afterwards, also when a signal ends it
during the wait."""

import argparse
import concurrent.futures
import contextlib
import fcntl
import io
import multiprocessing
import os
import random
import re
import resource
import select
import signal
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402
from at_the_wait import (BRACKETING_OFF, BRACKETING_ON, HEADER, MODE_REQUEST, PASTE_START,  # noqa: E402
                         TERMINAL_ENVIRONMENT, WAIT_LIMIT, GaveUp, Terminal, check_given_back, finish_with_a_key,
                         left_for_the_next_reader, mode_given_back, pieces_of, process_status,
                         program_at_the_wait, slowed_environment, start_waiting, tries_until_on_time,
                         wait_for_the_end, write_in_background)
from job_shell import (JOB_END_LIMIT, JOB_ENDINGS, JOB_STATES, SHELL_PROMPT, command_line,  # noqa: E402
                       ended_leaving, job_at_the_wait, job_control_run, shell_of_jobs, wait_until_gone)


# Every kind of key a terminal sends.
KEYS = [
    ("letter", b"q"),
    ("Enter", b"\r"),
    ("arrow key", b"\x1b[A"),
    ("Ctrl and arrow key", b"\x1b[1;5C"),
    ("function key", b"\x1b[15~"),
    ("keypad key", b"\x1bOP"),
    ("Alt and a letter", b"\x1bx"),
    ("Escape", b"\x1b"),
    ("two-byte UTF-8 character", "é".encode()),
    ("three-byte UTF-8 character", "€".encode()),
    ("four-byte UTF-8 character", "😀".encode()),
    ("mouse report", b"\x1b[<0;12;34M"),
    ("mouse wheel report", b"\x1b[<65;123;45M"),
    ("mouse release report", b"\x1b[<0;12;34m"),
    ("Ctrl-Enter", b"\x1b[27;5;13~"),
    # Button, column and row as single bytes: the column here would begin a UTF-8 character.
    ("X10 mouse report", b"\x1b[M \xe9A"),
    ("function key of the Linux console", b"\x1b[[A"),
    ("keypad key with a modifier", b"\x1bO5P"),
    ("Alt and a UTF-8 character", "\x1bé".encode()),
    ("Alt and an arrow key", b"\x1b\x1b[A"),
    ("Alt and Escape", b"\x1b\x1b"),
    # With flow control on, the terminal's own keys for stopping and
    # starting its output: keys like any other during the wait.
    ("Ctrl-S", b"\x13"),
    ("Ctrl-Q", b"\x11"),
]


# (name, the pieces in which the key comes, whether the terminal is non-blocking)
KEY_ROWS = [(name, [key[i:i + 1] for i in range(len(key))], False) for name, key in KEYS] + [
    # A terminal handed over non-blocking: the count and the key are waited for all the same.
    ("letter on a non-blocking terminal", [b"q"], True),
    # Longer than any key, and no final byte: the wait ends, and nothing of it is left.
    ("control sequence without end", [b"\x1b[" + b"1" * 1000], False),
    # Two keys at once, the second of them cut short.
    ("letter and the start of an arrow key", [b"x\x1b[", b"A"], False),
    # Pastes, their pieces each within the pause: all of them taken with the key.
    ("paste of 200 bytes in pieces", [b"a" * 50] * 4, False),
    ("paste of 300 bytes in pieces", [b"b" * 100] * 3, False),
    ("bracketed paste in pieces", pieces_of(b"\x1b[200~" + b"pasted text " * 4 + b"\x1b[201~", 7), False),
    ("terminal's reply to a colour query, in pieces", pieces_of(b"\x1b]11;rgb:0000/0000/0000\x1b\\", 3), False),
]


def test_keys(command, checks, emulated):
    """Each key's bytes arrive apart, as a terminal over a slow link may send
    them, each once the program has read the one before: the key is still
    read whole, and nothing of it is left for the shell."""
    for name, pieces, non_blocking in KEY_ROWS:
        with (contextlib.suppress(GaveUp),
              program_at_the_wait(command, checks, name, non_blocking=non_blocking) as terminal):
            time.sleep(0.2)
            checks.check(f"{name}: still waiting before the key", terminal.process.poll() is None)
            shown_before_key = len(terminal.output)
            terminal.type_in_pieces(pieces)
            status = terminal.wait()
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            checks.check(f"{name}: not echoed", terminal.shown_text(shown_before_key) == b"",
                         f"echoed {terminal.shown_text(shown_before_key)!r}")
            check_given_back(checks, name, terminal)
            checks.check(f"{name}: the terminal's output flows afterwards", output_flows(terminal))


def output_flows(terminal):
    """Whether what the next program writes to the terminal reaches its
    screen: its output not stopped, as Ctrl-S stops it."""
    os.set_blocking(terminal.slave, False)
    try:
        os.write(terminal.slave, b"@")
    except BlockingIOError:
        return False
    finally:
        os.set_blocking(terminal.slave, True)
    return terminal.read_until(b"@", 1.0)


def test_terminal_only_on_standard_input(command, checks, emulated):
    """The key is waited for when standard input is a terminal, whatever
    standard output is, and not when it is not."""
    rows = HEADER + b"1 \r\n1 1 \r\n1 2 1 \r\n"

    # Standard input a pipe that stays open: no key is read from it.
    read_end, write_end = os.pipe()
    terminal = Terminal(command, stdin=read_end)
    os.close(read_end)
    try:
        os.write(write_end, b"3\n")
        status = terminal.wait()
        checks.check("input from a pipe: ends without a key", status == 0 and terminal.output.endswith(rows),
                     f"status {status}, output {terminal.output[-100:]!r}")
        checks.check("input from a pipe: settings untouched", terminal.settings() == terminal.settings_before)
    finally:
        os.close(write_end)
        terminal.close()

    # Standard output a pipe: the key is still waited for on the terminal.
    read_end, write_end = os.pipe()
    terminal = Terminal(command, stdout=write_end)
    os.close(write_end)
    try:
        terminal.type(b"3\n")
        in_key_mode = terminal.wait_for_key_mode()
        time.sleep(0.2)
        checks.check("output to a pipe: waits for the key", in_key_mode and terminal.process.poll() is None)
        terminal.type(b"k")
        status = terminal.wait()
        if status is None:
            terminal.process.kill()  # so that the pipe ends
        written = b""
        while chunk := os.read(read_end, 65536):
            written += chunk
        checks.check("output to a pipe: a key ends it", status == 0 and written.endswith(rows.replace(b"\r", b"")),
                     f"status {status}, output {written[-100:]!r}")
        checks.check("output to a pipe: settings restored", terminal.settings() == terminal.settings_before)
    finally:
        os.close(read_end)
        terminal.close()


def default_endings():
    """The signals whose default action ends a process, asked of the system
    itself rather than of a list: for every signal number Python's signal
    module knows to be valid, a child with every signal at its default
    action sends itself that signal, and ends by it or not."""
    endings = []
    for signal_number in sorted(signal.valid_signals()):
        pid = os.fork()
        if pid == 0:
            for other in signal.valid_signals():
                try:
                    signal.signal(other, signal.SIG_DFL)
                except (OSError, ValueError, RuntimeError):
                    pass  # SIGKILL, SIGSTOP, and those the C library keeps
            signal.pthread_sigmask(signal.SIG_SETMASK, [])
            os.kill(os.getpid(), signal_number)
            os._exit(0)
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        elif os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal_number:
            endings.append(signal_number)
    return endings


def signal_name(signal_number):
    try:
        return signal.Signals(signal_number).name
    except ValueError:
        if signal.SIGRTMIN < signal_number <= signal.SIGRTMAX:
            return f"SIGRTMIN+{signal_number - signal.SIGRTMIN}"
        return f"signal {signal_number}"


def uncatchable(signal_number):
    """SIGKILL, and the signals the C library keeps for itself: valid, yet
    below SIGRTMIN with no name (glibc's 32 and 33)."""
    named = signal_number in {s.value for s in signal.Signals}
    return signal_number == signal.SIGKILL or (signal_number < signal.SIGRTMIN and not named)


def start_many(command, count):
    """count programs on terminals of their own, each at its key wait, the
    row count 0 typed ahead; those that reach it."""
    terminals = [Terminal(command, controlling=False, typed_ahead=b"0\n") for _ in range(count)]
    return [(terminal, terminal.wait_for_key_mode()) for terminal in terminals]


def test_signals(command, checks, emulated):
    """Every signal that ends a process by default ends the program during
    the wait too, by that signal, with the terminal given back first, but
    for those no program can catch, which leave it in key mode. Each is sent
    to a program of its own, all at once."""
    endings = default_endings()
    checks.check("the system's table of signals that end a process", signal.SIGTERM in endings
                 and signal.SIGRTMAX in endings and signal.SIGCHLD not in endings, f"{endings}")
    if emulated:
        # qemu-user keeps real-time signals for itself and numbers the program's otherwise.
        endings = [s for s in endings if s < signal.SIGRTMIN and not (uncatchable(s) and s != signal.SIGKILL)]
    runs = start_many(command, len(endings))
    try:
        for signal_number, (terminal, waiting) in zip(endings, runs):
            if waiting:
                terminal.process.send_signal(signal_number)
        for signal_number, (terminal, waiting) in zip(endings, runs):
            name = signal_name(signal_number)
            status = terminal.wait() if waiting else None
            checks.check(f"{name}: ends by that signal", waiting and status == -signal_number,
                         f"status {status}, waiting {waiting}")
            requests = terminal.mode_requests()
            if uncatchable(signal_number):
                checks.check(f"{name}, which cannot be caught: the terminal left in key mode, as documented",
                             terminal.in_key_mode() and requests == [BRACKETING_ON], f"requests {requests}")
            else:
                checks.check(f"{name}: settings and paste mode restored",
                             terminal.settings() == terminal.settings_before
                             and requests == [BRACKETING_ON, BRACKETING_OFF], f"requests {requests}")
    finally:
        for terminal, _ in runs:
            terminal.close()

    with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, "Ctrl-C") as terminal:
        terminal.type(b"\x03")
        status = terminal.wait()
        checks.check("Ctrl-C: interrupts", status == -signal.SIGINT, f"status {status}")
        checks.check("Ctrl-C: settings restored", terminal.settings() == terminal.settings_before)

    # Ignored by the caller, or by default: a window resized, a child ended.
    name = "signals that are ignored"
    with (contextlib.suppress(GaveUp),
          program_at_the_wait(command, checks, name, ignored_signals=(signal.SIGUSR2, signal.SIGALRM)) as terminal):
        for signal_number in (signal.SIGUSR2, signal.SIGALRM, signal.SIGWINCH, signal.SIGCHLD, signal.SIGURG):
            terminal.process.send_signal(signal_number)
        time.sleep(0.2)
        checks.check(f"{name}: still waiting", terminal.process.poll() is None)
        terminal.type(b"k")
        status = terminal.wait()
        checks.check(f"{name}: a key ends it", status == 0, f"status {status}")
        checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)


# (name, non-blocking, the stops, each followed by a continue, whether a
# key is typed during the last one). After SIGSTOP the test restores the
# settings, as a shell does.
STOP_ROWS = [
    ("Ctrl-Z", False, [signal.SIGTSTP], False),
    ("Ctrl-Z on a non-blocking terminal", True, [signal.SIGTSTP], False),
    ("SIGSTOP", False, [signal.SIGSTOP], False),
    ("SIGSTOP on a non-blocking terminal", True, [signal.SIGSTOP], False),
    # The handlers work each time, not only once.
    ("Ctrl-Z three times", False, [signal.SIGTSTP] * 3, False),
    ("SIGSTOP twice", False, [signal.SIGSTOP] * 2, False),
    ("Ctrl-Z, then SIGSTOP, then Ctrl-Z", False, [signal.SIGTSTP, signal.SIGSTOP, signal.SIGTSTP], False),
    # The key typed while the program is stopped is there once it goes on.
    ("a key typed while stopped by Ctrl-Z", False, [signal.SIGTSTP], True),
    ("a key typed while stopped by SIGSTOP", False, [signal.SIGSTOP], True),
    ("a key typed during the second stop by Ctrl-Z", False, [signal.SIGTSTP] * 2, True),
]


def test_stops(command, checks, emulated):
    """Stops during the wait. Ctrl-Z hands the terminal back as it was and
    stops the program by SIGTSTP; continuing resumes the wait, also in a poll
    of a non-blocking terminal. SIGSTOP cannot be caught: the shell puts its
    own settings back, and the continue puts the key settings back. A session
    leader's group (ssh -t host khayyam-pascal) is orphaned: the system
    discards its SIGTSTP, and the wait goes on."""
    for name, non_blocking, stops, key_while_stopped in STOP_ROWS:
        with (contextlib.suppress(GaveUp),
              program_at_the_wait(command, checks, name, controlling=False, non_blocking=non_blocking) as terminal):
            for number, stop in enumerate(stops, 1):
                terminal.process.send_signal(stop)
                stopped_by = terminal.wait_for_stop()
                checks.check(f"{name}: stop {number} by {signal_name(stop)}", stopped_by == stop,
                             f"stopped by {stopped_by}")
                if stop == signal.SIGTSTP:
                    checks.check(f"{name}: settings restored while stopped ({number})",
                                 terminal.settings() == terminal.settings_before)
                else:
                    termios.tcsetattr(terminal.slave, termios.TCSANOW, terminal.settings_before)
                if key_while_stopped and number == len(stops):
                    terminal.type(b"k")
                    time.sleep(0.05)  # for the key to reach the terminal's input queue
                terminal.process.send_signal(signal.SIGCONT)
                if not key_while_stopped or number < len(stops):
                    checks.check(f"{name}: key mode again after continuing ({number})",
                                 terminal.wait_for_key_mode(2.0))
            if key_while_stopped:
                status, _ = wait_for_the_end(terminal, 1.0)
                checks.check(f"{name}: the key ends the wait once continued", status == 0, f"status {status}")
                check_given_back(checks, name, terminal)
            else:
                finish_with_a_key(terminal, checks, name)

    for name, stop_it in (("SIGTSTP to a session leader", lambda t: t.process.send_signal(signal.SIGTSTP)),
                          ("Ctrl-Z typed to a session leader", lambda t: t.type(b"\x1a"))):
        with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name, controlling=True) as terminal:
            stop_it(terminal)
            stopped_by = terminal.wait_for_stop(0.3)
            checks.check(f"{name}: not stopped, as the system discards the stop", stopped_by is None
                         and terminal.process.poll() is None, f"stopped by {stopped_by}")
            if stopped_by is not None:
                terminal.process.send_signal(signal.SIGCONT)
            finish_with_a_key(terminal, checks, name)


def test_pause_within_a_key(command, checks, emulated):
    """The bytes of one key may come up to 50 ms apart: 10 ms apart they are
    one key, 150 ms apart the second is left for the shell. A signal during
    that pause (a continue, a stop) does not cut the key."""
    def continue_within_the_pause(terminal):
        # Sent once the program is surely waiting for the rest, 25 ms after
        # the first byte in all: the time left after the interruption is
        # what lets the rest come.
        time.sleep(0.01)
        terminal.process.send_signal(signal.SIGCONT)
        time.sleep(0.015)

    # (name, as the controlling terminal, what comes between an arrow key's
    # first byte and the rest)
    between_bytes = [("arrow key, its bytes 10 ms apart", True, lambda terminal: time.sleep(0.01)),
                     ("arrow key, a continue between its bytes", False, continue_within_the_pause)]
    for name, controlling, between in between_bytes:
        with (contextlib.suppress(GaveUp),
              program_at_the_wait(command, checks, name, controlling=controlling) as terminal):
            terminal.type(b"\x1b")
            terminal.wait_until_read()
            between(terminal)
            terminal.type(b"[A")
            status = terminal.wait()
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            check_given_back(checks, name, terminal)

    two_letters_apart(command, checks)
    ctrl_z_within_a_key(command, checks)


def two_letters_apart(command, checks):
    """Two letters 150 ms apart: the second is left for the shell."""
    name = "two letters 150 ms apart"
    with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name) as terminal:
        terminal.type(b"k")
        terminal.wait_until_read()
        time.sleep(0.15)
        ended = terminal.process.poll()
        checks.check(f"{name}: ended before the second", ended == 0, f"status {ended}")
        terminal.type(b"x")
        terminal.wait()
        checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)
        left = terminal.unread_input()
        checks.check(f"{name}: the second left for the shell", left == b"x", f"left {left!r}")


def ctrl_z_within_a_key(command, checks):
    """Ctrl-Z between an arrow key's bytes: the rest, typed while stopped,
    is taken with the first once continued."""
    name = "arrow key, Ctrl-Z between its bytes"
    for _ in range(3):
        with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name, controlling=False) as terminal:
            terminal.type(b"\x1b")
            terminal.wait_until_read()
            terminal.process.send_signal(signal.SIGTSTP)
            if terminal.wait_for_stop() is None:
                continue  # the stop came after the pause: try again
            terminal.type(b"[A")
            terminal.process.send_signal(signal.SIGCONT)
            status = terminal.wait()
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            check_given_back(checks, name, terminal)
            break
    else:
        checks.check(f"{name}: stopped within the pause", False, "three times too late")


def test_type_ahead(command, checks, emulated):
    """A key typed during the output, before the wait begins, ends the wait."""
    for name, typed in (("key typed ahead", b"3\nk"), ("arrow key typed ahead", b"3\n\x1b[A")):
        terminal = Terminal(command, typed_ahead=typed)
        try:
            status = terminal.wait(2.0)
            checks.check(f"{name}: ends the wait", status == 0, f"status {status}")
            check_given_back(checks, name, terminal)
        finally:
            terminal.close()


def stop_and_continue_until_the_end(terminal, limit=0.05):
    """Stops and continues the program as fast as signals can be sent, until
    it ends or `limit` seconds have passed; then continues it for good.
    Among them a stop comes at every moment of what the program does."""
    pid = terminal.process.pid
    deadline = time.monotonic() + limit
    try:
        while time.monotonic() < deadline:
            os.kill(pid, signal.SIGTSTP)
            os.kill(pid, signal.SIGCONT)
    except ProcessLookupError:
        pass
    # Continued until it ends: a stop its handler makes may come after any one continue.
    deadline = time.monotonic() + WAIT_LIMIT
    while terminal.process.poll() is None and time.monotonic() < deadline:
        terminal.process.send_signal(signal.SIGCONT)
        time.sleep(0.002)


# What starts the end of the wait in each race: a key, or an ending signal,
# and the end status the program must then have whatever stops and
# continues come while it ends.
RACES = {"a stop at the end of the wait": (b"k", None, 0),
         "a stop after an ending signal": (b"", signal.SIGTERM, -signal.SIGTERM)}


def stop_while_the_wait_ends(command, race):
    """The race's key or signal, then (once the key is read, most of the
    pause later) stops and continues while the wait ends: the program ends
    with the race's status and the terminal as it was. Returns (passed,
    detail)."""
    key, ending_signal, expected_status = RACES[race]
    terminal = Terminal(command, controlling=False, typed_ahead=b"0\n")
    try:
        if not terminal.wait_for_key_mode():
            return False, "no key wait"
        if key:
            terminal.type(key)
            terminal.wait_until_read()
            time.sleep(0.045)  # most of the pause
        if ending_signal:
            terminal.process.send_signal(ending_signal)
        stop_and_continue_until_the_end(terminal)
        status = terminal.wait()
        passed = status == expected_status and terminal.settings() == terminal.settings_before
        return passed, f"status {status}, key mode {terminal.in_key_mode()}"
    finally:
        terminal.close()


# Tries of each race, in shards run side by side.
RACE_TRIES = 200
RACE_SHARDS = 4


def run_race(command, race, tries):
    """Runs a race `tries` times: the failed tries' details."""
    failures = []
    for _ in range(tries):
        passed, detail = stop_while_the_wait_ends(command, race)
        if not passed:
            failures.append(detail)
    return failures


def processor_time(pid):
    """The processor time, user and system, that a running process has used so far, in seconds."""
    fields = process_status(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_waiting_costs_no_processor_time(command, checks, emulated):
    """On a non-blocking terminal every read comes back at once with nothing:
    the program still sleeps until the key comes, rather than reading on and
    on. A second of waiting takes far less than a tenth of it; a loop would
    have most of a processor even on a busy machine."""
    name = "idle wait on a non-blocking terminal"
    with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name, non_blocking=True) as terminal:
        before = processor_time(terminal.process.pid)
        time.sleep(1.0)
        used = processor_time(terminal.process.pid) - before
        checks.check(f"{name}: takes next to no processor time", used < 0.1, f"{used:.2f} s in a second")
        terminal.type(b"k")
        status = terminal.wait()
        checks.check(f"{name}: a key ends it", status == 0, f"status {status}")


def test_hang_up(command, checks, emulated):
    """A terminal that hangs up during the wait ends the program with status
    0, at once: a read blocked at that moment fails, and every read after it
    gives 0 (the end), which must not be read again and again. SIGHUP is
    ignored, as under nohup, so that only the reads tell of the hang-up."""
    # (name, as the controlling terminal, non-blocking, a key typed just before)
    rows = [("hang-up", False, False, False),
            ("hang-up of the controlling terminal", True, False, False),
            ("hang-up of a non-blocking terminal", False, True, False),
            ("hang-up in the pause after a key", False, False, True)]
    for name, controlling, non_blocking, key_first in rows:
        with contextlib.suppress(GaveUp):  # that case alone given up
            terminal = start_waiting(command, checks, name, controlling=controlling, ignored_signals=(signal.SIGHUP,),
                                     non_blocking=non_blocking)
            try:
                if key_first:
                    terminal.type(b"k")
                    terminal.wait_until_read()
                terminal.hang_up()
                # At once: not at the bound of input that never pauses.
                status = terminal.wait(1.0)
                checks.check(f"{name}: ends with status 0 within a second", status == 0, f"status {status}")
            finally:
                terminal.close()


def test_race(command, checks, emulated, race):
    """One shard of a race's tries (see RACES)."""
    failures = run_race(command, race, RACE_TRIES // RACE_SHARDS)
    checks.check(f"{race}: the terminal as it was in each of {RACE_TRIES // RACE_SHARDS} tries", not failures,
                 f"{len(failures)} failed: {failures[:3]}")


def input_queue_capacity():
    """How many bytes a terminal's input queue holds for a reader in key
    mode that does not read: asked of the system, on a pseudo-terminal of
    its own filled until it takes no more. What is beyond it waits in the
    pseudo-terminal, and reaches the queue only as room is made."""
    master, slave = os.openpty()
    try:
        settings = termios.tcgetattr(slave)
        settings[3] &= ~(termios.ICANON | termios.ECHO)
        termios.tcsetattr(slave, termios.TCSANOW, settings)
        os.set_blocking(master, False)
        with contextlib.suppress(BlockingIOError):
            while True:
                os.write(master, b"x" * 4096)
        time.sleep(0.1)
        return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, struct.pack("i", 0)))[0]
    finally:
        os.close(master)
        os.close(slave)


def paste_at_the_wait(command, checks, name, pieces, gap):
    """One try of a paste at the key wait on a terminal that does not
    bracket it: its writer, the end status, what was shown after the rows,
    whether the settings were given back, and what the next reader got."""
    with program_at_the_wait(command, checks, name) as terminal:
        shown_before = len(terminal.output)
        writer = write_in_background(terminal, pieces, gap)
        status, _ = wait_for_the_end(terminal)
        restored = terminal.settings() == terminal.settings_before
        left = left_for_the_next_reader(terminal, writer)
        return writer, status, terminal.shown_text(shown_before), restored, left


def test_pastes(command, checks, emulated):
    """A paste at the key wait, of any size up to a megabyte, in one write or
    in pieces a millisecond apart, on a terminal that ignores the request to
    bracket it: all of it is taken and discarded with the key, so that a
    reader of the terminal afterwards (an interactive shell, which would run
    it as commands) gets none of it. The sizes stand on both sides of what
    the terminal's input queue holds, the most the discarding of the input
    queue alone could take."""
    capacity = input_queue_capacity()
    checks.check("the terminal's input queue holds a few kilobytes", 255 <= capacity <= 65536, f"{capacity}")
    # The sizes about the queue's as the system gives it, and as the kernel documents it (4096).
    sizes = sorted({1024, capacity - 1, capacity, capacity + 1, 4095, 4096, 4097, 10240, 102400, 1048576})
    rows = [(f"paste of {size} bytes in one write", size, [size], 0) for size in sizes]
    rows += [(f"paste of {size} bytes in pieces of 1000, 1 ms apart", size,
              [min(1000, size - start) for start in range(0, size, 1000)], 0.001) for size in sizes]
    for name, size, piece_sizes, gap in rows:
        text = bytes(random.choices(b"abcdefghij klmnopqrstuvwxyz\n", k=size))
        pieces, start = [], 0
        for piece_size in piece_sizes:
            pieces.append(text[start:start + piece_size])
            start += piece_size
        with contextlib.suppress(GaveUp):  # that case alone given up
            status, shown, restored, left = tries_until_on_time(
                lambda: paste_at_the_wait(command, checks, name, pieces, gap), gap)
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            checks.check(f"{name}: not echoed", shown == b"", f"{len(shown)} bytes shown")
            checks.check(f"{name}: settings restored", restored)
            checks.check(f"{name}: nothing of it for the next reader", left == 0, f"{left} bytes left")


# The bounds of a key press that does not pause, as the README states them.
HELD_KEY_LIMIT = 0.5  # seconds after the first byte: a key held down
KEY_BYTES_LIMIT = 32  # bytes, at most, that a key held down sends at a time
KEY_REPEAT_GAP = 0.015  # seconds, at least, between a held key's repeats
ENDLESS_INPUT_LIMIT = 5.0  # seconds after the first byte: input of any kind


def test_input_that_keeps_coming(command, checks, emulated, rows):
    """Input that never pauses for 50 ms ends the wait in a bounded time: a
    key held down (a key's few bytes at a time, 15 ms or more apart, as a
    keyboard repeats) half a second after its first byte, anything else
    (pieces of more bytes than a key sends, or streaming in closer together)
    five seconds after it. Each bound from one side or both: input that
    stops before it is all taken, input that goes on past it is cut there,
    and what comes later is left for the shell. A bound within a few
    milliseconds of a busy machine's delays is tested from both sides in
    simulated time (the key press rules' unit test), not here. `rows` names
    a table of KEEPS_COMING."""
    for name, piece_size, gap, lasting, cut_at in KEEPS_COMING[rows]:
        pieces = [bytes(random.choices(b"abcdefghij", k=piece_size() if callable(piece_size) else piece_size))
                  for _ in range(round(lasting / gap))]

        def attempt():
            with program_at_the_wait(command, checks, name) as terminal:
                writer = write_in_background(terminal, pieces, gap)
                status, ended = wait_for_the_end(terminal, lasting + WAIT_LIMIT)
                taken = ended - writer.started if ended else None
                restored = terminal.settings() == terminal.settings_before
                return writer, status, taken, restored, left_for_the_next_reader(terminal, writer)
        with contextlib.suppress(GaveUp):  # that case alone given up
            status, taken, restored, left = tries_until_on_time(attempt, gap)
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            checks.check(f"{name}: settings restored", restored)
            if cut_at is None:
                checks.check(f"{name}: taken whole, after its last piece", taken and taken >= lasting - gap
                             and left == 0, f"ended after {taken} s, {left} bytes left")
            else:
                # Late by a busy machine, not by the next bound (5 s after 0.5 s), nor past the input's end.
                checks.check(f"{name}: cut {cut_at} s after its first byte", taken and
                             cut_at <= taken <= min(cut_at + 1.0, lasting), f"ended after {taken} s")
                checks.check(f"{name}: the rest left for the shell", left > 0, f"{left} bytes left")


# (name, bytes a piece, seconds between pieces, seconds in all, where the
# wait cuts it or None)
HELD_KEY_ROWS = [
    ("a key held down for 0.4 s", 1, 0.03, 0.4, None),
    ("a key held down for 0.8 s", 1, 0.03, 0.8, HELD_KEY_LIMIT),
    (f"pieces of {KEY_BYTES_LIMIT} bytes for 0.8 s", KEY_BYTES_LIMIT, 0.03, 0.8, HELD_KEY_LIMIT),
    (f"pieces of {KEY_BYTES_LIMIT + 1} bytes for 0.8 s", KEY_BYTES_LIMIT + 1, 0.03, 0.8, None),
    # The gap on both sides, with room for the writer's own delays.
    ("a key repeating 20 ms apart for 0.8 s", 1, KEY_REPEAT_GAP + 0.005, 0.8, HELD_KEY_LIMIT),
    # Within the held key's bound: single bytes come closer together than a
    # keyboard repeats, but a busy machine may space them as one does.
    ("single bytes streaming in 3 ms apart for 0.45 s", 1, 0.003, 0.45, None),
]


# Pieces of sizes that add up to no bound, 2 ms apart: input that never
# pauses. Each row a table of its own, so that they run side by side.
KEEPS_COMING = {
    "held key": HELD_KEY_ROWS,
    "endless, stopping before the bound": [
        ("input that never pauses, for 4.5 s", lambda: random.randint(KEY_BYTES_LIMIT + 1, 2000), 0.002, 4.5, None)],
    "endless, going on past the bound": [
        ("input that never pauses, for 7 s", lambda: random.randint(KEY_BYTES_LIMIT + 1, 2000), 0.002, 7.0,
         ENDLESS_INPUT_LIMIT)],
}


# (name, the call slowed, whether a key comes first, the signal sent while it
# pauses). The windows are those between the handlers and the terminal's
# settings: key mode just set, the terminal about to be given back (its
# signals being blocked), and just given back.
SLOWED_ROWS = [
    ("SIGTERM just after key mode is set", "tcsetattr:1:after", False, signal.SIGTERM),
    ("Ctrl-Z just after key mode is set", "tcsetattr:1:after", False, signal.SIGTSTP),
    ("SIGTERM as the terminal is about to be given back", "sigprocmask-block:2:before", True, signal.SIGTERM),
    ("Ctrl-Z as the terminal is about to be given back", "sigprocmask-block:2:before", True, signal.SIGTSTP),
    ("SIGTERM just after the terminal is given back", "tcsetattr:2:after", True, signal.SIGTERM),
    ("Ctrl-Z just after the terminal is given back", "tcsetattr:2:after", True, signal.SIGTSTP),
]


def test_slowed_calls(command, checks, emulated, slow_calls):
    """A signal in each window of a few calls where the order of setting up
    and tearing down the key wait matters, the window widened by slowing
    one call: whenever it comes, the terminal is given back as it was; an
    ending signal ends the program by that signal, a stop stops it and the
    wait goes on once it is continued."""
    if emulated or not slow_calls:
        return  # the library is the host's, not the emulated program's
    for name, call, key_first, sent in SLOWED_ROWS:
        notified, notify = os.pipe()
        try:
            # In a process group of its own, which a stop stops.
            terminal = start_waiting(command, checks, name, controlling=False,
                                     env=slowed_environment(slow_calls, call, notify=notify), pass_fds=(notify,))
        except GaveUp:
            os.close(notified)
            continue
        finally:
            os.close(notify)
        try:
            if key_first:
                terminal.type(b"k")
            ready, _, _ = select.select([notified], [], [], WAIT_LIMIT)
            checks.check(f"{name}: the call paused", bool(ready))
            terminal.process.send_signal(sent)
            if sent == signal.SIGTSTP:
                stopped_by = terminal.wait_for_stop()
                checks.check(f"{name}: stopped", stopped_by == sent, f"stopped by {stopped_by}")
                checks.check(f"{name}: settings restored while stopped",
                             terminal.settings() == terminal.settings_before)
                terminal.process.send_signal(signal.SIGCONT)
                if not key_first:
                    terminal.wait_for_key_mode()
                    terminal.type(b"k")
                status = terminal.wait()
                checks.check(f"{name}: ends with status 0 once continued", status == 0, f"status {status}")
            else:
                status = terminal.wait()
                checks.check(f"{name}: ends by {signal_name(sent)}", status == -sent, f"status {status}")
            checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)
        finally:
            os.close(notified)
            terminal.close()


def test_job_control(command, checks, emulated, slow_calls, state):
    """The program as a job of a real job-control shell, in one state (see
    JOB_STATES), ended each way a shell ends a job (JOB_ENDINGS): within
    JOB_END_LIMIT, with the shell's terminal as it was; after fg, a key ends it
    with status 0."""
    if emulated or (JOB_STATES[state].before_the_wait and not slow_calls):
        # Under qemu-user the job is the emulator, whose own signal handling
        # is not the program's.
        return
    for ending in JOB_ENDINGS:
        checks.check_run(f"a job {state}, then {ending}: ends, the terminal as it was",
                         lambda: job_control_run(command, slow_calls, state, ending))


def environment_without(name):
    return {key: value for key, value in TERMINAL_ENVIRONMENT.items() if key != name}


# (name, the program's environment, where its standard output goes: the
# terminal, a pipe or a file, and whether it asks the terminal to bracket pastes)
PASTE_MODE_ROWS = [
    ("TERM=xterm-256color", TERMINAL_ENVIRONMENT, "terminal", True),
    ("TERM=dumb", dict(TERMINAL_ENVIRONMENT, TERM="dumb"), "terminal", False),
    ("TERM empty", dict(TERMINAL_ENVIRONMENT, TERM=""), "terminal", False),
    ("TERM unset", environment_without("TERM"), "terminal", False),
    ("standard output a pipe", TERMINAL_ENVIRONMENT, "pipe", False),
    ("standard output a file", TERMINAL_ENVIRONMENT, "file", False),
]


def run_with_output(command, env, output):
    """Runs the program through a count of 3 and a key, its standard input
    the terminal and its output `output`: its status, what the terminal
    showed, what the output got, and whether it waited for the key."""
    with tempfile.TemporaryDirectory() as folder:
        read_end = write_end = None
        path = os.path.join(folder, "out")
        if output == "pipe":
            read_end, write_end = os.pipe()
        elif output == "file":
            write_end = os.open(path, os.O_WRONLY | os.O_CREAT)
        terminal = Terminal(command, env=env, stdout=write_end, typed_ahead=b"3\n")
        try:
            if write_end is not None:
                os.close(write_end)
            waited = terminal.wait_for_key_mode()
            terminal.type(b"k")
            status = terminal.wait()
        finally:
            terminal.close()
        written = b""
        if output == "pipe":
            while chunk := os.read(read_end, 65536):
                written += chunk
            os.close(read_end)
        elif output == "file":
            with open(path, "rb") as file:
                written = file.read()
        return status, terminal.output, written, waited


def test_paste_mode(command, checks, emulated):
    """The program asks the terminal to bracket pastes, and to stop again,
    only where its standard output is that terminal and TERM names one that
    is not dumb; elsewhere it writes no request at all."""
    for name, env, output, brackets in PASTE_MODE_ROWS:
        status, shown, written, waited = run_with_output(command, env, output)
        requests = MODE_REQUEST.findall(shown) + MODE_REQUEST.findall(written)
        expected = [BRACKETING_ON, BRACKETING_OFF] if brackets else []
        checks.check(f"{name}: waits for the key, ends with status 0", waited and status == 0, f"status {status}")
        checks.check(f"{name}: paste mode requests {expected}", requests == expected, f"{requests}")
        rows = HEADER.replace(b"\r", b"") + b"1 \n1 1 \n1 2 1 \n"
        checks.check(f"{name}: the rows as ever", rows in (shown + written).replace(b"\r", b""),
                     f"{shown!r} {written!r}")


# (name, the stop, the requests the terminal has seen while the program is
# stopped, and once it is continued in the foreground)
STOP_MODE_ROWS = [
    ("Ctrl-Z", signal.SIGTSTP, [BRACKETING_ON, BRACKETING_OFF], [BRACKETING_ON, BRACKETING_OFF, BRACKETING_ON]),
    # The stop cannot be caught: the mode stays as the key settings do, and
    # is set again with them.
    ("SIGSTOP", signal.SIGSTOP, [BRACKETING_ON], [BRACKETING_ON, BRACKETING_ON]),
]


def test_paste_mode_across_stops(command, checks, emulated):
    """The paste mode goes with the key settings: off while the program is
    stopped by Ctrl-Z, on again when it is continued, off at the end."""
    for name, stop, while_stopped, continued in STOP_MODE_ROWS:
        with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name, controlling=False) as terminal:
            terminal.process.send_signal(stop)
            stopped_by = terminal.wait_for_stop()
            terminal.read_available(0.1)
            checks.check(f"{name}: stopped, paste mode {while_stopped}", stopped_by == stop
                         and terminal.mode_requests() == while_stopped, f"{terminal.mode_requests()}")
            terminal.process.send_signal(signal.SIGCONT)
            key_mode = terminal.wait_for_key_mode(2.0)
            terminal.read_until(b"".join(continued), 2.0)
            checks.check(f"{name}: continued, paste mode {continued}", key_mode
                         and terminal.mode_requests() == continued, f"{terminal.mode_requests()}")
            finish_with_a_key(terminal, checks, name)


# A link's pauses as TCP makes them sending a paste to a remote host: a
# window of ten segments, then a round trip.
LINK_WINDOW = 14600
LINK_ROUND_TRIPS = [0.06, 0.1, 0.2]
LINK_PASTE_SIZES = [10240, 102400, 1048576]
PASTED_LINE = b"echo pasted-line-$((6 * 7))\n"


def paste_over_a_link(command, size, round_trip):
    """A paste of `size` bytes of shell commands, typed at the key wait of
    a job of bash, as a terminal that brackets it while asked to sends it
    over a link: all of it is taken with the key, and bash, reading the
    terminal next, runs none of it. Returns (passed, detail)."""
    with shell_of_jobs() as shell:
        if not shell.terminal.read_until(SHELL_PROMPT):
            return None, "no shell"
        # The shell's own terminal is dumb, and no line editor brackets for it.
        pid, problem = job_at_the_wait(shell, command_line(command, {"TERM": "xterm-256color"}))
        if pid is None:
            return None, problem
        text = PASTED_LINE * (size // len(PASTED_LINE))
        paste = shell.terminal.pasted(text)
        if not paste.startswith(PASTE_START):
            return False, f"the terminal was not asked to bracket it: {shell.terminal.output[-100:]!r}"
        writer = write_in_background(shell.terminal, pieces_of(paste, LINK_WINDOW), round_trip)
        writer.join(WAIT_LIMIT + size / LINK_WINDOW * round_trip)
        if not wait_until_gone(pid, 2 * PASTE_PAUSE_LIMIT):
            return False, "the wait did not end after the paste"
        since = len(shell.terminal.output)
        if not shell.run('echo "done-$((6 * 7))"', b"done-42"):
            return False, "the shell does not go on"
        ran = shell.terminal.output[since:].count(b"pasted-line-42")
        return ran == 0 and mode_given_back(shell.terminal), f"{ran} pasted lines ran, {shell.terminal.mode_requests()}"


# The longest pause within a bracketed paste, as the README states it.
PASTE_PAUSE_LIMIT = 1.0


def test_paste_over_a_link(command, checks, emulated, size, round_trip):
    """A bracketed paste over a link whose round trips are longer than the
    pause a key may make: read to its end, none of it run by the shell."""
    if emulated:
        return  # the job would be the emulator
    checks.check_run(f"a bracketed paste of {size} bytes over a link with round trips of {round_trip} s: "
                     "none of it run by the shell", lambda: paste_over_a_link(command, size, round_trip))


def test_bracketed_paste_without_end(command, checks, emulated):
    """A terminal that sends the start marker and no end: the wait ends one
    paste pause after its last byte, not one key pause after it."""
    name = "the start marker alone"
    with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name) as terminal:
        terminal.type(PASTE_START + b"text")
        terminal.wait_until_read()
        started = time.monotonic()
        status, ended = wait_for_the_end(terminal, PASTE_PAUSE_LIMIT + WAIT_LIMIT)
        taken = ended - started if ended else None
        checks.check(f"{name}: ends {PASTE_PAUSE_LIMIT} s after its last byte", status == 0 and taken
                     and PASTE_PAUSE_LIMIT - 0.05 <= taken <= PASTE_PAUSE_LIMIT + 1.0, f"status {status}, {taken} s")
        check_given_back(checks, name, terminal)


def script_run(command, ending):
    """The program run by a script in the foreground of bash, not its
    group's leader (sh -c 'khayyam-pascal; echo ...'), ended by a key:
    the script goes on and the shell's terminal is as it was."""
    with shell_of_jobs() as shell:
        if not shell.terminal.read_until(SHELL_PROMPT):
            return None, "no shell"
        before = shell.terminal.settings()
        script = f'{command_line(command)}; echo "after-$((6 * 7))"'
        pid, problem = job_at_the_wait(shell, command_line(["sh", "-c", script]))
        if pid is None:
            return None, problem
        shell.terminal.type(ending)
        if not shell.terminal.read_until(b"after-42"):
            return False, f"the script did not go on: {shell.terminal.output[-200:]!r}"
        shell.terminal.read_until(SHELL_PROMPT)
        after = shell.terminal.settings()
        return after == before, f"settings {after} against {before}"


def changed_while_stopped_run(command, shell_name, stop, ending):
    """A job stopped at the wait (`stop`: Ctrl-Z or SIGSTOP), the terminal's
    interrupt key changed at the shell meanwhile (stty intr ^X), then ended
    (`ending`): the shell has the settings as changed afterwards."""
    with shell_of_jobs(shell_name) as shell:
        if not (shell.terminal.read_until(SHELL_PROMPT) and shell.notify_at_once()):
            return None, "no shell"
        # The shell's settings with the change the user makes.
        wanted = shell.terminal.settings()
        wanted[6][termios.VINTR] = b"\x18"
        pid, problem = job_at_the_wait(shell, command_line(command, {"TERM": "xterm-256color"}))
        if pid is None:
            return None, problem
        if not JOB_STATES[stop].bring(shell, pid) or not shell.run("stty intr ^X"):
            return None, f"not {stop}: {shell.terminal.output[-200:]!r}"
        changed = shell.terminal.settings()
        if changed[6][termios.VINTR] != b"\x18":
            return None, f"stty changed nothing: {changed}"
        return ended_leaving(shell, pid, stop, ending, wanted, brackets=True)


def signals_reported(notified):
    """The program's blocked and ignored signals as the library reported
    them at its start and at its end: {"start": (blocked, ignored), ...},
    each a set of signals as the system shows one (signal_bits)."""
    os.set_blocking(notified, False)
    text = b""
    with contextlib.suppress(BlockingIOError):
        while chunk := os.read(notified, 4096):
            text += chunk
    reports = {}
    for line in text.decode().splitlines():
        when, _, fields = line.partition(" ")
        masks = dict(re.findall(r"(SigBlk|SigIgn):\s*([0-9a-f]+)", fields))
        reports[when] = (int(masks.get("SigBlk", "0"), 16), int(masks.get("SigIgn", "0"), 16))
    return reports


def signal_bits(signal_numbers):
    """Signals as the system shows a set of them: bit n - 1 for signal n, in hexadecimal."""
    return sum(1 << (number - 1) for number in signal_numbers)


# What a parent may leave blocked and ignored, among them signals the key
# wait catches (SIGINT, SIGTSTP) or blocks (SIGTTOU).
PARENTS_BLOCKED = (signal.SIGINT, signal.SIGTTOU, signal.SIGUSR1)
PARENTS_IGNORED = (signal.SIGQUIT, signal.SIGTSTP)


def test_parents_signals(command, checks, emulated, slow_calls):
    """Started with signals blocked and ignored by its parent: the wait
    goes on through them, and the program ends with its mask and ignored
    signals as they were."""
    if emulated or not slow_calls:
        return  # the library is the host's
    name = "signals blocked and ignored by the parent"
    notified, notify = os.pipe()
    try:
        with (contextlib.suppress(GaveUp),
              program_at_the_wait(command, checks, name, env=slowed_environment(slow_calls, signals=notify),
                                  pass_fds=(notify,), blocked_signals=PARENTS_BLOCKED,
                                  ignored_signals=PARENTS_IGNORED) as terminal):
            os.close(notify)
            notify = None
            terminal.type(b"\x03")  # Ctrl-C, blocked
            terminal.process.send_signal(signal.SIGTSTP)
            finish_with_a_key(terminal, checks, name)
            reports = signals_reported(notified)
            blocked, ignored = reports.get("start", (0, 0))
            checks.check(f"{name}: the parent's left so at the start", blocked & signal_bits(PARENTS_BLOCKED)
                         == signal_bits(PARENTS_BLOCKED) and ignored & signal_bits(PARENTS_IGNORED)
                         == signal_bits(PARENTS_IGNORED), f"{reports}")
            checks.check(f"{name}: as they were at the end", reports.get("end") == (blocked, ignored), f"{reports}")
    finally:
        os.close(notified)
        if notify is not None:
            os.close(notify)


def test_contexts(command, checks, emulated):
    """The program as users run it besides a job's leader: from a script, a
    key typed long after the wait began, a count that comes seconds late on
    a non-blocking terminal, settings changed at the shell while it is
    stopped."""
    if emulated:
        return  # the job would be the emulator
    for name, ending in (("a key", b"k"), ("an arrow key", b"\x1b[A")):
        checks.check_run(f"run from a script in the foreground, ended by {name}: the script goes on, "
                         "the terminal as it was", lambda: script_run(command, ending))
    # dash's kill sends no SIGCONT: its stopped job stays stopped.
    for shell_name, endings in (("bash", ("kill %1", "fg, a key")), ("dash", ("fg, a key",))):
        for stop in ("stopped at the wait by Ctrl-Z", "stopped at the wait by SIGSTOP"):
            for ending in endings:
                checks.check_run(f"{shell_name}: {stop}, stty intr ^X at the shell, then {ending}: the shell "
                                 "keeps ^X", lambda: changed_while_stopped_run(command, shell_name, stop, ending))
    name = "a key typed 5.5 s after the wait began, in pieces"
    with contextlib.suppress(GaveUp), program_at_the_wait(command, checks, name) as terminal:
        time.sleep(ENDLESS_INPUT_LIMIT + 0.5)
        terminal.type_in_pieces([b"\x1b", b"[", b"1;5", b"C"])
        status = terminal.wait()
        checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
        check_given_back(checks, name, terminal)
    name = "the count typed 2 s late on a non-blocking terminal"
    with (contextlib.suppress(GaveUp),
          program_at_the_wait(command, checks, name, non_blocking=True, count_after=2.0) as terminal):
        finish_with_a_key(terminal, checks, name)


def run_group(group, command, emulated, *arguments):
    """Runs one group of tests: what it printed, and its failures."""
    checks = Checks()
    printed = io.StringIO()
    started = time.monotonic()
    with contextlib.redirect_stdout(printed):
        try:
            group(command, checks, emulated, *arguments)
        except GaveUp:
            pass
        print(f"-- {group.__name__}{tuple(a for a in arguments if not isinstance(a, str) or len(a) < 60)}: "
              f"{time.monotonic() - started:.1f} s")
    return printed.getvalue(), checks.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    parser.add_argument("--slow-calls", help="the library that slows one call of the program (slow_calls.cpp)")
    args = parser.parse_args()
    command = args.emulator + [args.program]
    emulated = bool(args.emulator)
    # The signals that end with a core dump leave none behind.
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    # The longest first: a megabyte over the slowest link takes 15 s.
    groups = [(test_paste_over_a_link, size, round_trip)
              for size in reversed(LINK_PASTE_SIZES) for round_trip in reversed(LINK_ROUND_TRIPS)]
    groups += [(test_input_that_keeps_coming, rows) for rows in KEEPS_COMING]
    groups += [(test_keys,), (test_terminal_only_on_standard_input,), (test_signals,), (test_stops,),
              (test_pause_within_a_key,), (test_type_ahead,), (test_waiting_costs_no_processor_time,),
              (test_hang_up,)]
    groups += [(test_race, race) for race in RACES for _ in range(RACE_SHARDS)]
    groups += [(test_pastes,)]
    groups += [(test_job_control, args.slow_calls, state) for state in JOB_STATES]
    groups += [(test_paste_mode,), (test_paste_mode_across_stops,), (test_bracketed_paste_without_end,)]
    groups += [(test_contexts,), (test_parents_signals, args.slow_calls)]
    groups += [(test_slowed_calls, args.slow_calls)]
    # Each group on terminals of its own, side by side; their reports in order.
    checks = Checks()
    with concurrent.futures.ProcessPoolExecutor(max_workers=8, mp_context=multiprocessing.get_context("fork")) as pool:
        runs = [pool.submit(run_group, group[0], command, emulated, *group[1:]) for group in groups]
        for run in runs:
            printed, failures = run.result()
            print(printed, end="")
            checks.failures += failures
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())

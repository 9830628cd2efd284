#!/usr/bin/env python3
"""Terminal tests: run the program on a pseudo-terminal and check its closing
key wait: it waits, without using the processor, it does not echo, one key
press ends it with nothing of the key left unread, and the terminal settings
are the same afterwards, also when a signal ends it during the wait."""

import argparse
import errno
import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402
from dialogue_texts import HEADER as HEADER_TEXT  # noqa: E402

# As the terminal shows it, each line feed made CR LF.
HEADER = HEADER_TEXT.replace("\n", "\r\n").encode()
WAIT_LIMIT = 10.0


class Terminal:
    """A pseudo-terminal on which the program runs.

    As its controlling terminal by default, so that Ctrl-C reaches it. A job
    that is to be stopped needs a process group of its own in the tests'
    session instead: a session leader's group has no parent outside it in
    the session, and the system does not stop such an orphaned group."""

    def __init__(self, command, controlling=True, ignored_signals=(), non_blocking=False, stdin=None, stdout=None):
        self.master, self.slave = os.openpty()
        # The flag belongs to the open terminal, which the program shares.
        os.set_blocking(self.slave, not non_blocking)
        # Settings a user might have chosen, so that a restore to defaults would show.
        settings = termios.tcgetattr(self.slave)
        settings[3] |= termios.ECHOCTL | termios.ECHOKE
        settings[6][termios.VMIN] = 3
        settings[6][termios.VTIME] = 7
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.settings_before = termios.tcgetattr(self.slave)
        slave = self.slave

        def prepare_child():
            for signal_number in ignored_signals:
                signal.signal(signal_number, signal.SIG_IGN)
            # The signals that end it with a core dump leave none behind.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if controlling:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            else:
                os.setpgrp()

        self.process = subprocess.Popen(command, stdin=slave if stdin is None else stdin,
                                        stdout=slave if stdout is None else stdout, stderr=slave,
                                        preexec_fn=prepare_child, close_fds=True)
        self.output = b""

    def settings(self):
        return termios.tcgetattr(self.slave)

    def read_until(self, wanted, limit=WAIT_LIMIT):
        deadline = time.monotonic() + limit
        while wanted not in self.output and time.monotonic() < deadline:
            self.read_available(0.1)
        return wanted in self.output

    def read_available(self, timeout):
        if self.master is None:
            time.sleep(timeout)
            return
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.output += os.read(self.master, 65536)
            except OSError as error:
                if error.errno != errno.EIO:
                    raise

    def wait_for_key_mode(self):
        """Waits until the program has switched the terminal for the key wait."""
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            if self.settings()[3] & termios.ICANON == 0:
                return True
            time.sleep(0.02)
        return False

    def type(self, data):
        os.write(self.master, data)

    def type_in_pieces(self, pieces):
        """Types each piece once the program has read the one before, so that
        the key reaches it in pieces, as over a slow link."""
        for piece in pieces:
            self.type(piece)
            time.sleep(0.005)  # for the piece to reach the terminal's input queue
            deadline = time.monotonic() + WAIT_LIMIT
            while self.pending_input() and self.process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)

    def pending_input(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0)))[0]

    def wait(self, limit=WAIT_LIMIT):
        deadline = time.monotonic() + limit
        while self.process.poll() is None and time.monotonic() < deadline:
            self.read_available(0.05)
        self.read_available(0.05)
        return self.process.poll()

    def unread_input(self):
        """The bytes the program left in the terminal's input queue."""
        if self.process.poll() is None:
            # Still reading: it would race this read for the bytes.
            self.process.kill()
            self.process.wait()
        settings = self.settings()
        settings[3] &= ~termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        count = self.pending_input()
        return os.read(self.slave, count) if count else b""

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.master is not None:
            os.close(self.master)
        os.close(self.slave)


def start_waiting(command, checks, name, controlling=True, ignored_signals=(), non_blocking=False):
    """Runs the program through a count of 3 to its key wait."""
    terminal = Terminal(command, controlling, ignored_signals, non_blocking)
    typed_count = terminal.read_until(b"(max 34)\r\n")
    terminal.type(b"3\n")
    reached_header = terminal.read_until(HEADER + b"1 \r\n1 1 \r\n1 2 1 \r\n")
    in_key_mode = terminal.wait_for_key_mode()
    checks.check(f"{name}: reaches the key wait", typed_count and reached_header and in_key_mode,
                 f"output {terminal.output!r}")
    if not (typed_count and reached_header and in_key_mode):
        # Nothing else can be seen of a program that never waits for the key.
        terminal.close()
        sys.exit(checks.summary())
    settings = terminal.settings()
    checks.check(f"{name}: no echo and no line editing during the wait",
                 settings[3] & (termios.ECHO | termios.ICANON) == 0 and settings[3] & termios.ISIG,
                 f"lflag {settings[3]:#o}")
    return terminal


def test_keys(command, checks):
    """Each key's bytes arrive apart, as a terminal over a slow link may send
    them, each once the program has read the one before: the key is still
    read whole, and nothing of it is left for the shell."""
    keys = [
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
    ]
    # (name, the pieces in which the key comes, whether the terminal is non-blocking)
    rows = [(name, [key[i:i + 1] for i in range(len(key))], False) for name, key in keys] + [
        # A terminal handed over non-blocking: the count and the key are waited for all the same.
        ("letter on a non-blocking terminal", [b"q"], True),
        # Longer than any key, and no final byte: the wait ends, and nothing of it is left.
        ("control sequence without end", [b"\x1b[" + b"1" * 1000], False),
        # Two keys at once, the second of them cut short.
        ("letter and the start of an arrow key", [b"x\x1b[", b"A"], False),
    ]
    for name, pieces, non_blocking in rows:
        terminal = start_waiting(command, checks, name, non_blocking=non_blocking)
        try:
            time.sleep(0.2)
            checks.check(f"{name}: still waiting before the key", terminal.process.poll() is None)
            shown_before_key = len(terminal.output)
            terminal.type_in_pieces(pieces)
            status = terminal.wait()
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
            checks.check(f"{name}: not echoed", terminal.output[shown_before_key:] == b"",
                         f"echoed {terminal.output[shown_before_key:]!r}")
            checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)
            left = terminal.unread_input()
            checks.check(f"{name}: nothing left unread", left == b"", f"left {left!r}")
        finally:
            terminal.close()


def test_terminal_only_on_standard_input(command, checks):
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


def test_signals(command, checks, emulated):
    """A signal that ends the program ends it during the wait too, with the
    terminal given back first: those of the terminal's user, and some that a
    parent, a timer or the system sends. Any other signal leaves it waiting."""
    ending_signals = [("SIGTERM", signal.SIGTERM), ("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP),
                      ("SIGQUIT", signal.SIGQUIT), ("SIGALRM", signal.SIGALRM), ("SIGUSR1", signal.SIGUSR1),
                      ("SIGPIPE", signal.SIGPIPE), ("SIGXFSZ", signal.SIGXFSZ)]
    if not emulated:
        # qemu-user keeps real-time signals for itself and numbers the program's otherwise.
        ending_signals.append(("SIGRTMIN+1", signal.SIGRTMIN + 1))
    for name, signal_number in ending_signals:
        terminal = start_waiting(command, checks, name)
        try:
            terminal.process.send_signal(signal_number)
            status = terminal.wait()
            checks.check(f"{name}: ends by that signal", status == -signal_number, f"status {status}")
            checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)
        finally:
            terminal.close()

    terminal = start_waiting(command, checks, "Ctrl-C")
    try:
        terminal.type(b"\x03")
        status = terminal.wait()
        checks.check("Ctrl-C: interrupts", status == -signal.SIGINT, f"status {status}")
        checks.check("Ctrl-C: settings restored", terminal.settings() == terminal.settings_before)
    finally:
        terminal.close()

    # Ignored by the caller, or by default: a window resized, a child ended.
    name = "signals that are ignored"
    terminal = start_waiting(command, checks, name, ignored_signals=(signal.SIGUSR2, signal.SIGALRM))
    try:
        for signal_number in (signal.SIGUSR2, signal.SIGALRM, signal.SIGWINCH, signal.SIGCHLD, signal.SIGURG):
            terminal.process.send_signal(signal_number)
        time.sleep(0.2)
        checks.check(f"{name}: still waiting", terminal.process.poll() is None)
        terminal.type(b"k")
        status = terminal.wait()
        checks.check(f"{name}: a key ends it", status == 0, f"status {status}")
        checks.check(f"{name}: settings restored", terminal.settings() == terminal.settings_before)
    finally:
        terminal.close()


def process_status(pid):
    """The fields of /proc/PID/stat after the program's name: its state
    first ("T" when stopped), then the others in proc(5)'s order."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def test_suspend(command, checks):
    """Ctrl-Z during the wait hands the terminal back as it was; continuing
    resumes the wait, also where it waits in a poll of a non-blocking terminal,
    which the stop interrupts."""
    for name, non_blocking in (("suspend", False), ("suspend on a non-blocking terminal", True)):
        terminal = start_waiting(command, checks, name, controlling=False, non_blocking=non_blocking)
        try:
            terminal.process.send_signal(signal.SIGTSTP)
            deadline = time.monotonic() + WAIT_LIMIT
            stopped = False
            while time.monotonic() < deadline and not stopped:
                stopped = process_status(terminal.process.pid)[0] == "T"
                time.sleep(0.02)
            checks.check(f"{name}: stops", stopped)
            checks.check(f"{name}: settings restored while stopped", terminal.settings() == terminal.settings_before)
            terminal.process.send_signal(signal.SIGCONT)
            in_key_mode = terminal.wait_for_key_mode()
            time.sleep(0.2)
            checks.check(f"{name}: waits again after continuing", in_key_mode and terminal.process.poll() is None)
            terminal.type(b"k")
            status = terminal.wait()
            checks.check(f"{name}: a key still ends it", status == 0, f"status {status}")
            checks.check(f"{name}: settings restored at the end", terminal.settings() == terminal.settings_before)
            left = terminal.unread_input()
            checks.check(f"{name}: the key read", left == b"", f"left {left!r}")
        finally:
            terminal.close()


def processor_time(pid):
    """The processor time, user and system, that a running process has used so far, in seconds."""
    fields = process_status(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_waiting_costs_no_processor_time(command, checks):
    """On a non-blocking terminal every read comes back at once with nothing:
    the program still sleeps until the key comes, rather than reading on and
    on. A second of waiting takes far less than a tenth of it; a loop would
    have most of a processor even on a busy machine."""
    name = "idle wait on a non-blocking terminal"
    terminal = start_waiting(command, checks, name, non_blocking=True)
    try:
        before = processor_time(terminal.process.pid)
        time.sleep(1.0)
        used = processor_time(terminal.process.pid) - before
        checks.check(f"{name}: takes next to no processor time", used < 0.1, f"{used:.2f} s in a second")
        terminal.type(b"k")
        status = terminal.wait()
        checks.check(f"{name}: a key ends it", status == 0, f"status {status}")
    finally:
        terminal.close()


def test_hang_up(command, checks):
    """A terminal that hangs up during the wait (reads then fail or return 0)
    ends the program with status 0, at once: it does not read on and on."""
    for name, controlling in (("hang-up", False), ("hang-up of the controlling terminal, SIGHUP ignored", True)):
        terminal = start_waiting(command, checks, name, controlling=controlling, ignored_signals=(signal.SIGHUP,))
        try:
            terminal.hang_up()
            status = terminal.wait()
            checks.check(f"{name}: ends with status 0", status == 0, f"status {status}")
        finally:
            terminal.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    add_program_arguments(parser)
    args = parser.parse_args()
    command = args.emulator + [args.program]
    checks = Checks()
    test_keys(command, checks)
    test_terminal_only_on_standard_input(command, checks)
    test_signals(command, checks, bool(args.emulator))
    test_suspend(command, checks)
    test_waiting_costs_no_processor_time(command, checks)
    test_hang_up(command, checks)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())

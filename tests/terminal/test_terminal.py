#!/usr/bin/env python3
"""Terminal tests: run the program on a pseudo-terminal and check its closing
key wait: it waits, it does not echo, one key press ends it with nothing of
the key left unread, and the terminal settings are the same afterwards, also
when a signal ends it during the wait."""

import argparse
import errno
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from checks import Checks, add_program_arguments  # noqa: E402

HEADER = b"------------------Khayyam Pascal Triangle-------------------\r\n"
WAIT_LIMIT = 10.0


class Terminal:
    """A pseudo-terminal on which the program runs.

    As its controlling terminal by default, so that Ctrl-C reaches it. A job
    that is to be stopped needs a process group of its own in the tests'
    session instead: a session leader's group has no parent outside it in
    the session, and the system does not stop such an orphaned group."""

    def __init__(self, command, controlling=True, ignore_sighup=False, non_blocking=False, stdin=None, stdout=None):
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
            if ignore_sighup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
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
        count = struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0)))[0]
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


def start_waiting(command, checks, name, controlling=True, ignore_sighup=False, non_blocking=False):
    """Runs the program through a count of 3 to its key wait."""
    terminal = Terminal(command, controlling, ignore_sighup, non_blocking)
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
    """Each key's bytes arrive a little apart, as a terminal may send them:
    the key is still read whole."""
    keys = [
        ("letter", b"q", False),
        ("Enter", b"\r", False),
        ("arrow key", b"\x1b[A", False),
        ("Ctrl and arrow key", b"\x1b[1;5C", False),
        ("function key", b"\x1b[15~", False),
        ("keypad key", b"\x1bOP", False),
        ("Alt and a letter", b"\x1bx", False),
        ("Escape", b"\x1b", False),
        ("two-byte UTF-8 character", "é".encode(), False),
        ("three-byte UTF-8 character", "€".encode(), False),
        ("four-byte UTF-8 character", "😀".encode(), False),
        # A terminal handed over non-blocking: the count and the key are waited for all the same.
        ("letter on a non-blocking terminal", b"q", True),
    ]
    for name, key, non_blocking in keys:
        terminal = start_waiting(command, checks, name, non_blocking=non_blocking)
        try:
            time.sleep(0.2)
            checks.check(f"{name}: still waiting before the key", terminal.process.poll() is None)
            shown_before_key = len(terminal.output)
            for i in range(len(key)):
                if i:
                    time.sleep(0.005)
                terminal.type(key[i:i + 1])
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


def test_signals(command, checks):
    for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
        name = signal.Signals(signal_number).name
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


def test_suspend(command, checks):
    """Ctrl-Z during the wait hands the terminal back as it was; continuing resumes the wait."""
    terminal = start_waiting(command, checks, "suspend", controlling=False)
    try:
        terminal.process.send_signal(signal.SIGTSTP)
        deadline = time.monotonic() + WAIT_LIMIT
        stopped = False
        while time.monotonic() < deadline and not stopped:
            with open(f"/proc/{terminal.process.pid}/stat") as stat:
                stopped = stat.read().rsplit(")", 1)[1].split()[0] == "T"
            time.sleep(0.02)
        checks.check("suspend: stops", stopped)
        checks.check("suspend: settings restored while stopped", terminal.settings() == terminal.settings_before)
        terminal.process.send_signal(signal.SIGCONT)
        checks.check("suspend: waits again after continuing", terminal.wait_for_key_mode()
                     and terminal.process.poll() is None)
        terminal.type(b"k")
        status = terminal.wait()
        checks.check("suspend: a key still ends it", status == 0, f"status {status}")
        checks.check("suspend: settings restored at the end", terminal.settings() == terminal.settings_before)
    finally:
        terminal.close()


def test_hang_up(command, checks):
    """A terminal that hangs up during the wait (reads then fail or return 0)
    ends the program with status 0, at once: it does not read on and on."""
    for name, controlling in (("hang-up", False), ("hang-up of the controlling terminal, SIGHUP ignored", True)):
        terminal = start_waiting(command, checks, name, controlling=controlling, ignore_sighup=True)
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
    test_signals(command, checks)
    test_suspend(command, checks)
    test_hang_up(command, checks)
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())

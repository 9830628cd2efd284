"""A program run on a pseudo-terminal, as a user runs it in a terminal
window: the steps the terminal tests share. The terminal is opened with
settings a user might have chosen (so that a program restoring defaults
rather than what it found would show), the program started on it, keys
typed, what it shows read, its end waited for, and what it left unread in
the terminal's input queue read back."""

import errno
import fcntl
import os
import select
import struct
import subprocess
import termios
import time


class PseudoTerminal:
    """The program on a pseudo-terminal of its own: by default its
    controlling terminal, standard input, output and error. Without
    `controlling` it runs in a process group of its own in the tests'
    session instead, which a stop signal stops: a session leader's group has
    no parent outside it in the session, and the system does not stop such
    an orphaned group."""

    def __init__(self, command, controlling=True, stdin=None, stdout=None, env=None, pass_fds=(), size=None,
                 non_blocking=False, typed_ahead=b"", prepare=None):
        self.master, self.slave = os.openpty()
        if size is not None:
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", *size, 0, 0))
        # The flag belongs to the open terminal, which the program shares.
        os.set_blocking(self.slave, not non_blocking)
        settings = termios.tcgetattr(self.slave)
        settings[3] |= termios.ECHOCTL | termios.ECHOKE
        settings[6][termios.VMIN] = 3
        settings[6][termios.VTIME] = 7
        # Flow control on, as it is by default: Ctrl-S and Ctrl-Q the terminal's own.
        settings[0] |= termios.IXON
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = b""
        # Typed before the program reads it, as a user may type ahead.
        self.type(typed_ahead)
        slave = self.slave

        def prepare_child():
            if prepare is not None:
                prepare()
            if controlling:
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            else:
                os.setpgrp()

        self.process = subprocess.Popen(command, stdin=slave if stdin is None else stdin,
                                        stdout=slave if stdout is None else stdout, stderr=slave,
                                        preexec_fn=prepare_child, close_fds=True, env=env, pass_fds=pass_fds)

    def shown(self, data):
        """Takes what the program showed; a test with a model of the screen feeds it there."""
        self.output += data

    def settings(self):
        return termios.tcgetattr(self.slave)

    def in_key_mode(self):
        """Whether the terminal is read key by key, not a line at a time."""
        return self.settings()[3] & termios.ICANON == 0

    def read_available(self, timeout):
        if self.master is None:
            time.sleep(timeout)
            return
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                self.shown(os.read(self.master, 65536))
            except OSError as error:
                # The terminal hangs up once no program has it open.
                if error.errno != errno.EIO:
                    raise
                time.sleep(timeout)

    def read_until(self, wanted, limit, since=0):
        """Waits until `wanted` is shown after the first `since` bytes of the
        output. Returns whether it was."""
        deadline = time.monotonic() + limit
        while wanted not in self.output[since:] and time.monotonic() < deadline:
            self.read_available(0.1)
        return wanted in self.output[since:]

    def type(self, data):
        if data:
            os.write(self.master, data)

    def wait(self, limit):
        """Waits for the program to end, reading all it shows: its status, or None."""
        deadline = time.monotonic() + limit
        while self.process.poll() is None and time.monotonic() < deadline:
            self.read_available(0.05)
        # All it showed, which may take more than one read.
        shown = -1
        while shown != len(self.output):
            shown = len(self.output)
            self.read_available(0.05)
        return self.process.poll()

    def pending_input(self):
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0)))[0]

    def read_as_the_next_reader(self):
        """Readies the terminal to be read as the program's next reader would,
        key by key, once the program has ended."""
        if self.process.poll() is None:
            # Still reading: it would race this read for the bytes.
            self.process.kill()
            self.process.wait()
        settings = self.settings()
        settings[3] &= ~termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)

    def unread_input(self):
        """The bytes the program left in the terminal's input queue."""
        self.read_as_the_next_reader()
        count = self.pending_input()
        return os.read(self.slave, count) if count else b""

    def given_back(self):
        """How the program left the terminal when it should be as it found
        it: "" when so, else what differs (its settings, bytes left unread)."""
        problems = []
        if self.settings() != self.settings_before:
            problems.append(f"settings {self.settings()} not {self.settings_before}")
        left = self.unread_input()
        if left:
            problems.append(f"left unread {left!r}")
        return "; ".join(problems)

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

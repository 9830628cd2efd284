"""The program on a pseudo-terminal at its closing key wait: what the
terminal tests share. The terminal (a user's, of a known type, that shows
the program's requests of its paste mode apart from what it shows), the
program brought through a count to the wait, what it gives back checked,
input typed from a thread of its own as a terminal or a link sends it, and
the slowed-call library's variables."""

import contextlib
import os
import re
import resource
import select
import signal
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from dialogue_texts import HEADER as HEADER_TEXT  # noqa: E402
from pseudo_terminal import PseudoTerminal  # noqa: E402


# As the terminal shows it, each line feed made CR LF.
HEADER = HEADER_TEXT.replace("\n", "\r\n").encode()
WAIT_LIMIT = 10.0
# Bracketed paste, as xterm documents it: DEC private mode 2004 set and
# reset, and the markers around a paste while it is set.
BRACKETING_ON = b"\x1b[?2004h"
BRACKETING_OFF = b"\x1b[?2004l"
MODE_REQUEST = re.compile(rb"\x1b\[\?2004[hl]")
PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"
# The program on a terminal of a known type, as a user's, whatever the
# suite's own environment has.
TERMINAL_ENVIRONMENT = dict(os.environ, TERM="xterm-256color")


class GaveUp(Exception):
    """A program that never reached its key wait: nothing else can be seen of
    it, and its case is given up; the cases after it go on."""


class Terminal(PseudoTerminal):
    """The program on a pseudo-terminal (see PseudoTerminal), with the waits
    of the key wait's tests; `ignored_signals` are ignored in the program,
    and `blocked_signals` blocked, as a caller may leave them."""

    def __init__(self, command, controlling=True, ignored_signals=(), non_blocking=False, stdin=None, stdout=None,
                 typed_ahead=b"", env=None, pass_fds=(), blocked_signals=()):
        def prepare():
            # As a shell starts a job, whatever the suite itself was started
            # with (a script's background job ignores SIGINT and SIGQUIT).
            for signal_number in signal.valid_signals():
                with contextlib.suppress(OSError, ValueError, RuntimeError):
                    signal.signal(signal_number, signal.SIG_DFL)
            for signal_number in ignored_signals:
                signal.signal(signal_number, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked_signals)
            # The signals that end it with a core dump leave none behind.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        super().__init__(command, controlling=controlling, stdin=stdin, stdout=stdout,
                         env=TERMINAL_ENVIRONMENT if env is None else env, pass_fds=pass_fds,
                         non_blocking=non_blocking, typed_ahead=typed_ahead, prepare=prepare)

    def mode_requests(self, since=0):
        """The requests of the paste mode the program wrote, in order."""
        return MODE_REQUEST.findall(self.output[since:])

    def shown_text(self, since=0):
        """What the program showed after the first `since` bytes, but its
        requests of the paste mode, which a terminal does not show."""
        return MODE_REQUEST.sub(b"", self.output[since:])

    def brackets_pastes(self, limit=1.0):
        """Whether the terminal now brackets a paste: the program's last
        request so far set the mode. The first request may follow the key
        settings by a moment: it is waited for up to `limit` seconds."""
        deadline = time.monotonic() + limit
        self.read_available(0.01)
        while not self.mode_requests() and time.monotonic() < deadline:
            self.read_available(0.01)
        requests = self.mode_requests()
        return bool(requests) and requests[-1] == BRACKETING_ON

    def pasted(self, text):
        """`text` as this terminal sends a paste of it."""
        return PASTE_START + text + PASTE_END if self.brackets_pastes() else text

    def read_until(self, wanted, limit=WAIT_LIMIT, since=0):
        return super().read_until(wanted, limit, since)

    def wait(self, limit=WAIT_LIMIT):
        return super().wait(limit)

    def wait_for_key_mode(self, limit=WAIT_LIMIT):
        """Waits until the program has switched the terminal for the key wait."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.in_key_mode():
                return True
            time.sleep(0.002)
        return False

    def wait_until_read(self):
        """Waits until the program has read all that was typed."""
        deadline = time.monotonic() + WAIT_LIMIT
        while self.pending_input() and self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.0002)

    def wait_for_stop(self, limit=WAIT_LIMIT):
        """Waits until the program stops or ends: the signal that stopped it,
        or None."""
        pid = self.process.pid
        deadline = time.monotonic() + limit
        while self.process.returncode is None and time.monotonic() < deadline:
            done, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
            if done and os.WIFSTOPPED(status):
                return os.WSTOPSIG(status)
            if done:
                self.process.returncode = os.waitstatus_to_exitcode(status)
                return None
            time.sleep(0.0005)
        return None

    def type_in_pieces(self, pieces):
        """Types each piece once the program has read the one before, so that
        the key reaches it in pieces, as over a slow link."""
        for piece in pieces:
            self.type(piece)
            time.sleep(0.005)  # for the piece to reach the terminal's input queue
            self.wait_until_read()


def mode_given_back(terminal):
    """Whether the program left the paste mode as it found it: off, the
    last request it made, if it made any."""
    requests = terminal.mode_requests()
    return not requests or requests[-1] == BRACKETING_OFF


def check_given_back(checks, name, terminal):
    """The terminal as the program found it: the same settings and paste
    mode, nothing of the key left unread."""
    problems = terminal.given_back()
    if not mode_given_back(terminal):
        problems += f"; paste mode left on: {terminal.mode_requests()}"
    checks.check(f"{name}: the terminal given back as it was", not problems, problems)


def start_waiting(command, checks, name, controlling=True, ignored_signals=(), non_blocking=False, env=None,
                  pass_fds=(), blocked_signals=(), count_after=0.0):
    """Runs the program through a count of 3, typed `count_after` seconds
    after the prompt, to its key wait."""
    terminal = Terminal(command, controlling, ignored_signals, non_blocking, env=env, pass_fds=pass_fds,
                        blocked_signals=blocked_signals)
    typed_count = terminal.read_until(b"(max 34)\r\n")
    time.sleep(count_after)
    terminal.type(b"3\n")
    reached_header = terminal.read_until(HEADER + b"1 \r\n1 1 \r\n1 2 1 \r\n")
    in_key_mode = terminal.wait_for_key_mode()
    checks.check(f"{name}: reaches the key wait", typed_count and reached_header and in_key_mode,
                 f"output {terminal.output!r}")
    if not (typed_count and reached_header and in_key_mode):
        # Nothing else can be seen of a program that never waits for the key.
        terminal.close()
        raise GaveUp()
    settings = terminal.settings()
    checks.check(f"{name}: no echo and no line editing during the wait",
                 settings[3] & (termios.ECHO | termios.ICANON) == 0 and settings[3] & termios.ISIG,
                 f"lflag {settings[3]:#o}")
    return terminal


@contextlib.contextmanager
def program_at_the_wait(command, checks, name, **options):
    """The program at its key wait (start_waiting), closed afterwards. Its
    case is given up, the cases after it going on, where it never gets
    there: `with contextlib.suppress(GaveUp), program_at_the_wait(...)`."""
    terminal = start_waiting(command, checks, name, **options)
    try:
        yield terminal
    finally:
        terminal.close()


def pieces_of(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def process_status(pid):
    """The fields of /proc/PID/stat after the program's name: its state
    first ("T" when stopped), then the others in proc(5)'s order."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def finish_with_a_key(terminal, checks, name):
    """A key ends the wait: not echoed, status 0, the settings given back,
    nothing left unread."""
    time.sleep(0.1)
    checks.check(f"{name}: waits in key mode", terminal.process.poll() is None and terminal.in_key_mode())
    shown = len(terminal.output)
    terminal.type(b"k")
    status = terminal.wait()
    checks.check(f"{name}: a key ends it", status == 0, f"status {status}")
    checks.check(f"{name}: the key not echoed", terminal.shown_text(shown) == b"", f"{terminal.shown_text(shown)!r}")
    check_given_back(checks, name, terminal)


def write_in_background(terminal, pieces, gap):
    """Types the pieces from a thread of its own, each `gap` seconds after
    the start of the one before (0: one after the other, as a terminal types
    a paste), so that the test can watch the program meanwhile. The thread
    has the time the first piece was typed as `started`."""
    def write_all():
        writer.started = time.monotonic()
        for index, piece in enumerate(pieces):
            if gap:
                time.sleep(max(0.0, writer.started + index * gap - time.monotonic()))
            writer.times.append(time.monotonic())
            view = memoryview(piece)
            while view:
                try:
                    view = view[os.write(terminal.master, view):]
                except OSError:
                    return  # the terminal closed
    writer = threading.Thread(target=write_all, daemon=True)
    writer.started = None
    writer.times = []
    writer.start()
    return writer


# The longest pause a writer may make by itself, where its input is meant
# to come with no pause the key wait would take for the end of a key.
WRITER_LATE = 0.04


def writer_was_late(writer, gap):
    """Whether the writer, on a busy machine, paused longer than it meant
    to, and than a key may: a try that shows nothing of the program."""
    times = writer.times
    limit = max(gap + 0.01, WRITER_LATE)
    return any(later - earlier > limit for earlier, later in zip(times, times[1:]))


def tries_until_on_time(attempt, gap, tries=3):
    """Makes `attempt` (which returns its writer and results) again while its
    writer was late, up to `tries` times: the last try's results."""
    for _ in range(tries):
        writer, *results = attempt()
        if writer is None or not writer_was_late(writer, gap):
            break
        longest = max(later - earlier for earlier, later in zip(writer.times, writer.times[1:]))
        print(f"again: the writer was late by itself ({longest:.3f} s)")
    return results


def wait_for_the_end(terminal, limit=WAIT_LIMIT):
    """Waits for the program to end, reading what it shows: its end
    status and the time it ended, or (None, None)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        status = terminal.process.poll()
        if status is not None:
            return status, time.monotonic()
        terminal.read_available(0.002)
    return None, None


def left_for_the_next_reader(terminal, writer):
    """How many bytes a reader of the terminal gets once the program has
    ended: those queued, and those the writer still types."""
    terminal.read_as_the_next_reader()
    left = 0
    deadline = time.monotonic() + 2 * WAIT_LIMIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([terminal.slave], [], [], 0.1)
        if ready:
            left += len(os.read(terminal.slave, 65536))
        elif not writer.is_alive():
            break
    return left


def slowed_variables(slow_calls, call="", pause_ms=300, **options):
    """The variables with which the program's `call` (see slow_calls.cpp)
    pauses for `pause_ms`; `options` set the library's others (notify=FD
    for KHAYYAM_SLOW_NOTIFY)."""
    variables = {"LD_PRELOAD": slow_calls, "KHAYYAM_SLOW_CALL": call, "KHAYYAM_SLOW_MS": str(pause_ms)}
    variables.update({f"KHAYYAM_SLOW_{key.upper()}": str(value) for key, value in options.items()})
    # The sanitizers' runtime would have itself loaded first.
    variables["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return variables


def slowed_environment(slow_calls, call="", **options):
    """The program's environment on a terminal with the library loaded (slowed_variables)."""
    return dict(TERMINAL_ENVIRONMENT, **slowed_variables(slow_calls, call, **options))

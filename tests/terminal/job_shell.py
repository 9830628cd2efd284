"""The program as a job of an interactive shell with job control (bash, or
dash) on a terminal of its own, as a user's: the shell, the states a job
is brought to, the ways a shell ends a job, and one whole run of each."""

import contextlib
import dataclasses
import os
import shlex
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from at_the_wait import (BRACKETING_ON, HEADER, WAIT_LIMIT, Terminal, process_status,  # noqa: E402
                         slowed_variables)


SHELL_PROMPT = b"<shell ready>"


# The interactive shells a job runs under. bash puts its own settings back
# when a job it continued in the foreground ends; dash does not, so that
# what the program gives back is what the user has.
SHELLS = {"bash": ["bash", "--norc", "--noprofile", "--noediting", "-i"], "dash": ["dash", "-i"]}


class Shell:
    """An interactive shell with job control (bash unless `name` says), on
    a terminal of its own that is its controlling one, as a user's: jobs are
    started, stopped, moved and ended by what is typed to it. bash reports a
    job's change at once once told to (notify_at_once): "Stopped" for a job
    stopped, however it was."""

    def __init__(self, name="bash"):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/"),
               "TERM": "dumb", "HISTFILE": "/dev/null", "PS1": SHELL_PROMPT.decode() + "\n"}
        if "ASAN_OPTIONS" in os.environ:
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        self.name = name
        self.terminal = Terminal(SHELLS[name], env=env)

    def notify_at_once(self):
        """set -b, where the shell has it: whether it took it."""
        return self.name != "bash" or self.run("set -b")

    def run(self, line, wanted=SHELL_PROMPT):
        """Types a command line and waits until `wanted` is shown after it."""
        since = len(self.terminal.output)
        self.terminal.type(line.encode() + b"\n")
        return self.terminal.read_until(wanted, since=since)

    def job(self, limit=WAIT_LIMIT):
        """The process id of the shell's one child, once there is one."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for entry in os.listdir("/proc"):
                with contextlib.suppress(OSError, IndexError):
                    if entry.isdigit() and int(process_status(int(entry))[1]) == self.terminal.process.pid:
                        return int(entry)
            time.sleep(0.005)
        return None


def process_state(pid):
    """The process's state ("T" when stopped), or "gone" once reaped."""
    try:
        return process_status(pid)[0]
    except OSError:
        return "gone"


def is_gone(pid):
    """Whether the process has ended (reaped, or a zombie)."""
    return process_state(pid) in ("Z", "gone")


def wait_until_gone(pid, limit):
    deadline = time.monotonic() + limit
    while not is_gone(pid) and time.monotonic() < deadline:
        time.sleep(0.005)
    return is_gone(pid)


# How a job gets into each state, typed to the shell or sent to the job.
def stopped_and_reported(shell, stop):
    """Stops the job by `stop`: the shell must say so and prompt again."""
    since = len(shell.terminal.output)
    stop()
    return shell.terminal.read_until(b"Stopped", since=since) and shell.terminal.read_until(SHELL_PROMPT, since=since)


def stopped_by_ctrl_z(shell, pid):
    return stopped_and_reported(shell, lambda: shell.terminal.type(b"\x1a"))


def stopped_by_sigstop(shell, pid):
    return stopped_and_reported(shell, lambda: os.kill(pid, signal.SIGSTOP))


def continued_in_the_background(stop):
    def state(shell, pid):
        # Then its read of the terminal from the background stops it again.
        return stop(shell, pid) and shell.run("bg", b"Stopped")
    return state


@dataclasses.dataclass(frozen=True)
class JobState:
    """How a job gets into a state, and whether it is brought there before
    the key wait (slowed between the rows and the wait) rather than at it."""
    bring: object
    before_the_wait: bool = False
    in_the_foreground: bool = False


JOB_STATES = {
    "at the wait": JobState(lambda shell, pid: True, in_the_foreground=True),
    "stopped at the wait by Ctrl-Z": JobState(stopped_by_ctrl_z),
    "stopped at the wait by SIGSTOP": JobState(stopped_by_sigstop),
    "stopped by Ctrl-Z, then bg": JobState(continued_in_the_background(stopped_by_ctrl_z)),
    "stopped by SIGSTOP, then bg": JobState(continued_in_the_background(stopped_by_sigstop)),
    # Reaching the wait in the background.
    "stopped by Ctrl-Z before the wait, then bg": JobState(continued_in_the_background(stopped_by_ctrl_z),
                                                           before_the_wait=True),
}


# How long a job may take to end once told to: far more than it takes,
# but for a machine busy with other builds.
JOB_END_LIMIT = 3.0


# Each way a shell ends a job, or goes on with it: the kill builtin (which
# continues a stopped job after the signal), the terminal hanging up, fg.
# For a job at the wait in the foreground the shell is busy: the signal
# comes from elsewhere, as from another shell's kill, or is typed.
JOB_ENDINGS = ["kill %1", "kill -INT %1", "kill -HUP %1", "kill -QUIT %1", "kill -USR1 %1", "hang-up", "fg, a key"]


# A stopped process acts on a signal only once it is continued (the
# system keeps it pending), which bash's kill does after SIGTERM and SIGHUP
# only: after the others the test continues the job, as a user would.
CONTINUED_BY_KILL = {"kill %1", "kill -HUP %1"}
FOREGROUND_ENDINGS = {"kill %1": signal.SIGTERM, "kill -INT %1": signal.SIGINT, "kill -HUP %1": signal.SIGHUP,
                      "kill -QUIT %1": signal.SIGQUIT, "kill -USR1 %1": signal.SIGUSR1}


def command_line(command, variables=None):
    """The shell's line that runs `command` with `variables` set for it."""
    words = [f"{name}={shlex.quote(value)}" for name, value in (variables or {}).items()]
    return " ".join(words + [shlex.quote(word) for word in command])


def job_at_the_wait(shell, line, before_the_wait=False):
    """Types `line` to the shell, which starts the program; then the count
    3. Returns the program's process id once it has printed its rows and,
    unless `before_the_wait`, is at its key wait; else (None, why not)."""
    shell.terminal.type(line.encode() + b"\n")
    pid = shell.job_pid = shell.job()
    if pid is None or not shell.terminal.read_until(b"(max 34)\r\n"):
        return None, "the program did not start"
    shell.terminal.type(b"3\n")
    if not shell.terminal.read_until(HEADER + b"1 \r\n1 1 \r\n1 2 1 \r\n"):
        return None, "no rows"
    if not before_the_wait and not shell.terminal.wait_for_key_mode():
        return None, "no key wait"
    return pid, ""


def end_job(shell, pid, state, ending, brackets=False):
    """Ends a job in `state` `ending` (one of JOB_ENDINGS but the hang-up).
    A program that `brackets` pastes says, by its request, that it is at the
    wait again after fg, which the settings cannot say where no one put the
    shell's back after SIGSTOP. Returns a problem, or ""."""
    if ending == "fg, a key":
        since = len(shell.terminal.output)
        shell.terminal.type(b"" if JOB_STATES[state].in_the_foreground else b"fg\n")
        at_the_wait = (shell.terminal.read_until(BRACKETING_ON, since=since) if brackets
                       else shell.terminal.wait_for_key_mode())
        if not at_the_wait:
            return "no key mode after fg"
        shell.terminal.type(b"k")
    elif JOB_STATES[state].in_the_foreground:
        os.kill(pid, FOREGROUND_ENDINGS[ending])
    elif ending not in CONTINUED_BY_KILL:
        shell.terminal.type(ending.encode() + b"; kill -CONT %1\n")
    else:
        shell.terminal.type(ending.encode() + b"\n")
    if not wait_until_gone(pid, JOB_END_LIMIT):
        return f"still there {JOB_END_LIMIT} s after it: {process_state(pid)}, {shell.terminal.output[-200:]!r}"
    if not shell.run('echo "status=$?; done-$((6 * 7))"', b"done-42"):
        return "the shell does not go on"
    if ending == "fg, a key" and b"status=0;" not in shell.terminal.output:
        return f"not status 0: {shell.terminal.output[-200:]!r}"
    return ""


@contextlib.contextmanager
def shell_of_jobs(name="bash"):
    """A Shell (see there), closed afterwards with the job it started, if
    that is still there."""
    shell = Shell(name)
    shell.job_pid = None
    try:
        yield shell
    finally:
        if shell.job_pid is not None and not is_gone(shell.job_pid):
            with contextlib.suppress(ProcessLookupError):  # it may end meanwhile
                os.kill(shell.job_pid, signal.SIGKILL)
        shell.terminal.close()


def ended_leaving(shell, pid, state, ending, wanted, brackets=False):
    """Ends the job (end_job): (passed, detail), passed when the shell's
    terminal then has the settings `wanted`."""
    problem = end_job(shell, pid, state, ending, brackets)
    if problem:
        return False, problem
    after = shell.terminal.settings()
    return after == wanted, f"settings {after} against {wanted}"


def job_control_run(command, slow_calls, state, ending):
    """One job of the program under a shell, brought to `state`, then ended
    `ending`: it must end within JOB_END_LIMIT, and leave the shell's
    terminal as it was. Returns (passed, detail), passed None where the
    shell never got the job to `state`."""
    with shell_of_jobs() as shell:
        if not (shell.terminal.read_until(SHELL_PROMPT) and shell.run("set -b")):
            return None, "no shell"
        before = shell.terminal.settings()
        job = JOB_STATES[state]
        # Slowed just before the wait, to be stopped there.
        variables = slowed_variables(slow_calls, "tcgetattr:1:before", 700) if job.before_the_wait else None
        pid, problem = job_at_the_wait(shell, command_line(command, variables), job.before_the_wait)
        if pid is None:
            return None, problem
        if not job.bring(shell, pid):
            return None, f"not {state}: {shell.terminal.output[-200:]!r}"
        if ending == "hang-up":
            shell.terminal.hang_up()
            return wait_until_gone(pid, JOB_END_LIMIT), f"still there {JOB_END_LIMIT} s after the hang-up"
        return ended_leaving(shell, pid, state, ending, before)

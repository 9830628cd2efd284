"""The checks of a test script: each one printed as it is made, a summary
and the exit status at the end."""


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, condition, detail=""):
        print(f"{'ok  ' if condition else 'FAIL'} {name} {'' if condition else detail}")
        if not condition:
            self.failures.append(f"{name} {detail}")

    def check_run(self, name, attempt, again=False):
        """A check of one run: attempt() runs the program and returns
        (passed, detail). With again, a run that fails is made once more
        and the check is the second run's, the first one's detail printed
        beside it: Wine, now and then, gives a wrong result for a run that
        gives the right one every other time. A fault of the program fails
        both runs. A run that returns None for passed never got to what
        it checks."""
        passed, detail = attempt()
        # None: the run never got to what it checks (a shell too slow to
        # report a stop on a busy machine): it says nothing of the program,
        # and is made again, up to three times in all.
        for _ in range(2):
            if passed is not None:
                break
            print(f"again {name}: not set up: {detail}")
            passed, detail = attempt()
        if not passed and again:
            print(f"again {name}: the first run gave {detail}")
            passed, detail = attempt()
        self.check(name, passed, detail)

    def summary(self):
        """Prints what failed, if anything; returns the exit status."""
        if self.failures:
            # Again at the end, where a log cut in the middle still shows them.
            print(f"{len(self.failures)} failed:")
            for failure in self.failures:
                print(f"FAIL {failure}")
            return 1
        print("all passed")
        return 0


def add_program_arguments(parser):
    """The options every test script takes: the built program, the command
    that runs it in a cross build (Wine, qemu-user: one word each time), and
    the line ends it writes."""
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[],
                        help="a word of the command that runs the built program (wine; qemu-aarch64 -L ROOT)")
    parser.add_argument("--line-end", choices=["lf", "crlf"], default="lf")

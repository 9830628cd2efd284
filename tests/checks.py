"""The checks of a test script: each one printed as it is made, a summary
and the exit status at the end."""


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, condition, detail=""):
        print(f"{'ok  ' if condition else 'FAIL'} {name} {'' if condition else detail}")
        if not condition:
            self.failures.append(name)

    def summary(self):
        """Prints what failed, if anything; returns the exit status."""
        if self.failures:
            print(f"{len(self.failures)} failed: " + "; ".join(self.failures))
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

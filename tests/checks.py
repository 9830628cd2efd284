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

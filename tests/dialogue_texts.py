"""The dialogue's texts, as the program must write them (with line feeds;
the Windows build writes CR LF), and the rows computed independently: from
math.comb reduced modulo 2^32, never from the program."""

import math

GREETING = ("Welcome to Khayyam-Pascal Triangle Program.\n"
            "This program helps you to calculate Khayyam-Pascal Triangle.\n")
PROMPT = "Enter number of rows(max 34)\n"
# The three report lines and the indent after which the answer is typed.
REPORT = ("Error report:   You have Entered a number bigger than 34.\n"
          "                This may make mistakes in program.\n"
          "                Would you like to enter another number?(y,n)\n"
          "                ")
HEADER = "------------------Khayyam Pascal Triangle-------------------\n"


def entry(row, k):
    """Entry k (from 1) of row `row` (from 1), as a signed 32-bit value."""
    value = math.comb(row - 1, k - 1) % 2**32
    return value - 2**32 if value >= 2**31 else value


def rows(count):
    return "".join(
        "".join(f"{entry(n, k)} " for k in range(1, min(n, 99) + 1)) + "\n"
        for n in range(1, count + 1))


def run_with(guard, count):
    """What the program writes when the guard's dialogue is `guard` and `count` rows follow."""
    return GREETING + guard + HEADER + rows(count)

"""The dialogue's texts, as the program must write them (with line feeds;
the Windows build writes CR LF), and its table of cases, both read from the
tests' one copy (dialogue_texts.inc, dialogue_cases.inc); and the rows
computed independently: from math.comb reduced modulo 2^32, never from the
program."""

import ast
import math
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))


def read_table(file_name, macro):
    """The lines `macro(name, literal, ...)` of a table that C++ includes too:
    (name, value, ...) for each, the values as Python reads the literals."""
    entries = []
    with open(os.path.join(HERE, file_name), encoding="ascii") as table:
        for line in table:
            match = re.fullmatch(rf"{macro}\((\w+), (.*)\)\s*", line)
            if match:
                entries.append((match[1],) + ast.literal_eval(f"({match[2]},)"))
    return entries


_TEXTS = dict(read_table("dialogue_texts.inc", "DIALOGUE_TEXT"))
GREETING = _TEXTS["greeting"]
PROMPT = _TEXTS["prompt"]
# The three report lines and the indent after which the answer is typed.
REPORT = _TEXTS["report_first_line"] + _TEXTS["report_second_line"] + _TEXTS["report_question"] \
    + _TEXTS["answer_indent"]
HEADER = _TEXTS["header"]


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


def dialogue_cases():
    """The table of dialogue cases: (name, standard input as bytes, the
    whole output expected, what is left unread as bytes)."""
    return [(name, stdin.encode("latin-1"),
             run_with("".join(PROMPT if step == "P" else REPORT for step in guard), count),
             unread.encode("latin-1"))
            for name, stdin, guard, count, unread in read_table("dialogue_cases.inc", "DIALOGUE_CASE")]

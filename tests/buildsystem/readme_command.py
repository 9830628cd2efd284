#!/usr/bin/env python3
"""Fails unless the command stands in the README as a command, word for
word: a whole line of a fenced code block, or the whole of an inline code
span (`...`). A line that holds the command among other words, in a block,
a span or the prose, is not it, nor is a code line with other spacing.

Usage: readme_command.py README COMMAND"""

import re
import sys

FENCE = re.compile(r"^(\s*)(```|~~~)")
SPAN = re.compile(r"(`+)(?!`)(.+?)(?<!`)\1(?!`)")


def spanned(text):
    """A code span's text as Markdown shows it: one space at both ends dropped."""
    return text[1:-1] if len(text) > 2 and text.startswith(" ") and text.endswith(" ") else text


def commands(text):
    """The README's code lines and code spans, each as written."""
    found, fence, indent = [], None, ""
    for line in text.splitlines():
        marker = FENCE.match(line)
        if fence is None and marker:
            fence, indent = marker.group(2), marker.group(1)
        elif fence is not None and marker and marker.group(2) == fence:
            fence = None
        elif fence is not None:
            # The block's own indentation (a block in a list item) is not the
            # command's, nor are spaces at the line's end, which no reader sees.
            found.append((line[len(indent):] if line.startswith(indent) else line).rstrip())
        else:
            found += [spanned(span.group(2)) for span in SPAN.finditer(line)]
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as readme:
        found = commands(readme.read())
    if sys.argv[2] not in found:
        sys.exit(f"not a command of the README: {sys.argv[2]}")


if __name__ == "__main__":
    main()

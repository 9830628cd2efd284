#!/usr/bin/env python3
"""Reads a Debian copyright file as the machine-readable format (copyright
format 1.0, on Debian's control file syntax) defines it and fails unless it
says what LICENSE says: a header paragraph naming the format, and a Files: *
paragraph with LICENSE's copyright line and its licence text, word for word.

The syntax: paragraphs are separated by empty lines (a line of only spaces
and tabs counts as one); a field starts at the beginning of a line with its
name and a colon, and goes on in the lines that begin with a space or a tab;
in the text of a multi-line field such as License, the first line is the
licence's short name, each continuation line loses its first space, and a
line of " ." stands for an empty line."""

import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def paragraphs(text):
    """Each paragraph as a list of (field, [first line, continuation lines])."""
    found, fields = [], []
    for number, line in enumerate(text.split("\n"), 1):
        if line.strip(" \t") == "":
            if fields:
                found.append(fields)
            fields = []
        elif line[0] in " \t":
            if not fields:
                raise ValueError(f"line {number}: a continuation line with no field before it: {line!r}")
            fields[-1][1].append(line)
        else:
            field = re.match(r"([!-9;-~][!-9;-~]*):[ \t]*(.*)$", line)
            if not field or field[1][0] in "#-":
                raise ValueError(f"line {number}: neither a field nor a continuation line: {line!r}")
            fields.append((field[1], [field[2]]))
    if fields:
        found.append(fields)
    return found


def continuation_text(lines):
    """The text of a field's continuation lines, as the format reads them."""
    text = []
    for line in lines:
        if line.strip(" \t") == ".":
            text.append("")
        else:
            text.append(line[1:])
    return "\n".join(text)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_copyright.py COPYRIGHT_FILE LICENSE")
    with open(sys.argv[1], encoding="utf-8") as copyright_file:
        read = copyright_file.read()
    with open(sys.argv[2], encoding="utf-8") as licence_file:
        licence = licence_file.read()
    title, copyright_line, permission = re.match(r"([^\n]*)\n\nCopyright \(c\) ([^\n]*)\n\n(.*?)\n*$", licence, re.S).groups()
    try:
        found = [dict((name.lower(), lines) for name, lines in fields) for fields in paragraphs(read)]
    except ValueError as error:
        print(f"{sys.argv[1]}: {error}")
        return 1
    wrong = []
    if not found or found[0].get("format") != [FORMAT]:
        wrong.append(f"its first paragraph does not name the format {FORMAT}")
    files = [p for p in found if p.get("files", [None])[0] == "*"]
    if len(files) != 1:
        wrong.append(f"{len(files)} paragraphs of Files: *, not one")
    else:
        paragraph = files[0]
        if paragraph.get("copyright") != [copyright_line]:
            wrong.append(f"its copyright is {paragraph.get('copyright')}, not LICENSE's {copyright_line!r}")
        licence_field = paragraph.get("license", [""])
        if licence_field[0] != "Expat":
            wrong.append(f"its licence is named {licence_field[0]!r}, not Expat ({title})")
        if continuation_text(licence_field[1:]) != permission:
            wrong.append("its licence text is not LICENSE's:\n" + continuation_text(licence_field[1:]))
    if wrong:
        print(f"{sys.argv[1]}: " + "\n".join(wrong))
        return 1
    print(f"{sys.argv[1]}: {len(found)} paragraphs, the licence as LICENSE has it")
    return 0


if __name__ == "__main__":
    sys.exit(main())

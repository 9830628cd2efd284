#!/usr/bin/env python3
"""The release's moment, as cmake/release_time.cmake computes it from the
changelog's sign-off date, against Python's email.utils and GNU date, over
a table: the first and last second of every month of a common and a leap
year, the leap days of 2000, 2024 and 2100 (none) and the days around
them, 1970's edge and earlier years, each zone the world has at its ends
and with minutes, on both sides of a day's edge. Then a date malformed in
each field, which must be refused with an error naming that field.

Usage: test_release_time.py --cmake CMAKE"""

import argparse
import calendar
import datetime
import email.utils
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WEEKDAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
ZONES = ["+0000", "+1400", "-1200", "+0545", "-0330", "-0000", "-0030", "+0030"]

# A date wrong in one field, and what the error must name.
MALFORMED = [
    ("Wed 23 Dec 2026 12:00:00 +0000", "is not of the form"),
    ("Wed, 23 Dec 2026 12:00 +0000", "is not of the form"),
    ("Wed, 23 Dec 2026 12:00:00", "is not of the form"),
    ("Wed, 23 Dec 2026  12:00:00 +0000", "is not of the form"),
    ("Wes, 23 Dec 2026 12:00:00 +0000", 'the weekday "Wes"'),
    ("wed, 23 Dec 2026 12:00:00 +0000", 'the weekday "wed"'),
    ("Thu, 23 Dec 2026 12:00:00 +0000", "is a Wed, not a Thu"),
    ("Wed, 123 Dec 2026 12:00:00 +0000", 'the day "123"'),
    ("Wed, 00 Dec 2026 12:00:00 +0000", "the day 0 is not a day of Dec 2026"),
    ("Fri, 32 Jan 2027 12:00:00 +0000", "the day 32 is not a day of Jan 2027"),
    ("Fri, 31 Apr 2026 12:00:00 +0000", "the day 31 is not a day of Apr 2026"),
    ("Wed, 29 Feb 2023 12:00:00 +0000", "the day 29 is not a day of Feb 2023"),
    ("Fri, 30 Feb 2024 12:00:00 +0000", "the day 30 is not a day of Feb 2024"),
    ("Mon, 29 Feb 2100 12:00:00 +0000", "the day 29 is not a day of Feb 2100"),
    ("Wed, 23 Dez 2026 12:00:00 +0000", 'the month "Dez"'),
    ("Wed, 23 dec 2026 12:00:00 +0000", 'the month "dec"'),
    ("Wed, 23 Dec 202 12:00:00 +0000", 'the year "202"'),
    ("Wed, 23 Dec 20266 12:00:00 +0000", 'the year "20266"'),
    ("Sun, 31 Dec 1899 23:59:59 +0000", "the year 1899 is before 1900"),
    ("Wed, 23 Dec 2026 24:00:00 +0000", 'the hour "24"'),
    ("Wed, 23 Dec 2026 7:00:00 +0000", 'the hour "7"'),
    ("Wed, 23 Dec 2026 12:60:00 +0000", 'the minute "60"'),
    ("Wed, 23 Dec 2026 12:00:60 +0000", 'the second "60"'),
    ("Wed, 23 Dec 2026 12:00:00 +000", 'the zone "+000"'),
    ("Wed, 23 Dec 2026 12:00:00 0000", 'the zone "0000"'),
    ("Wed, 23 Dec 2026 12:00:00 UTC", 'the zone "UTC"'),
    ("Wed, 23 Dec 2026 12:00:00 +0060", 'the zone "+0060"'),
    ("Wed, 23 Dec 2026 12:00:00 +1401", "the zone +1401 is beyond"),
    ("Wed, 23 Dec 2026 12:00:00 +1500", "the zone +1500 is beyond"),
    ("Wed, 23 Dec 2026 12:00:00 -1201", "the zone -1201 is beyond"),
    ("Wed, 23 Dec 2026 12:00:00 +2000", "the zone +2000 is beyond"),
]


def signoff_date(moment, zone, short_day=False):
    day = f"{moment.day}" if short_day else f"{moment.day:02d}"
    return (f"{WEEKDAYS[moment.weekday()]}, {day} {MONTHS[moment.month - 1]} {moment.year} "
            f"{moment:%H:%M:%S} {zone}")


def valid_dates():
    """Each date of the table, as the changelog writes them."""
    edges = []
    for year in (2026, 2024):
        for month in range(1, 13):
            last = calendar.monthrange(year, month)[1]
            edges += [datetime.datetime(year, month, 1), datetime.datetime(year, month, last, 23, 59, 59)]
    for year in (1900, 2000, 2023, 2024, 2100):
        edges += [datetime.datetime(year, 2, 28, 23, 59, 59), datetime.datetime(year, 3, 1)]
        if calendar.isleap(year):
            edges += [datetime.datetime(year, 2, 29), datetime.datetime(year, 2, 29, 23, 59, 59)]
    edges += [datetime.datetime(1969, 12, 31, 23, 59, 59), datetime.datetime(1970, 1, 1),
              datetime.datetime(1900, 1, 1), datetime.datetime(1955, 7, 4, 8, 9, 10),
              datetime.datetime(2026, 12, 23, 12), datetime.datetime(9999, 12, 31, 23, 59, 59)]
    dates = [signoff_date(moment, "+0000") for moment in edges]
    # Every zone at the edges of a day, a year and a leap day.
    for moment in (datetime.datetime(2026, 1, 1), datetime.datetime(2026, 12, 31, 23, 59, 59),
                   datetime.datetime(2024, 2, 29, 0, 0, 0), datetime.datetime(2024, 2, 28, 23, 59, 59),
                   datetime.datetime(2100, 3, 1), datetime.datetime(1969, 12, 31, 23, 59, 59),
                   datetime.datetime(1970, 1, 1, 0, 0, 0), datetime.datetime(2026, 6, 15, 13, 7, 5)):
        dates += [signoff_date(moment, zone) for zone in ZONES]
    dates.append(signoff_date(datetime.datetime(2026, 12, 3, 9, 5, 1), "-0330", short_day=True))
    return dates


def python_moment(text):
    """Seconds since 1970 and the day as written, by email.utils; -0000 is UTC."""
    moment = email.utils.parsedate_to_datetime(text)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return f"{int(moment.timestamp())} {moment.year:04d}-{moment.month:02d}-{moment.day:02d}"


def date_moments(texts):
    """Seconds since 1970 of each, by GNU date."""
    with tempfile.NamedTemporaryFile("w", suffix=".dates") as listing:
        listing.write("".join(text + "\n" for text in texts))
        listing.flush()
        return subprocess.run(["date", "-u", "-f", listing.name, "+%s"], capture_output=True, text=True,
                              check=True, env=dict(os.environ, LC_ALL="C", TZ="UTC")).stdout.split()


def cmake_results(cmake, texts):
    with tempfile.TemporaryDirectory() as folder:
        dates, results = os.path.join(folder, "dates"), os.path.join(folder, "results")
        with open(dates, "w", encoding="utf-8") as listing:
            listing.write("".join(text + "\n" for text in texts))
        subprocess.run([cmake, f"-Ddates={dates}", f"-Dresults={results}", "-P",
                        os.path.join(HERE, "release_time_table.cmake")], check=True)
        with open(results, encoding="utf-8") as made:
            return made.read().splitlines()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cmake", required=True)
    args = parser.parse_args()
    valid = valid_dates()
    texts = valid + [text for text, _ in MALFORMED]
    results = cmake_results(args.cmake, texts)
    if len(results) != len(texts):
        sys.exit(f"{len(texts)} dates given, {len(results)} results")
    wrong = []
    for text, by_date, result in zip(valid, date_moments(valid), results):
        expected = python_moment(text)
        if expected.split()[0] != by_date:
            wrong.append(f"{text}: email.utils gives {expected}, date {by_date}: fix the table")
        elif result != expected:
            wrong.append(f"{text}: {result}, not {expected}")
    for (text, named), result in zip(MALFORMED, results[len(valid):]):
        if not result.startswith("error: ") or named not in result:
            wrong.append(f"{text}: {result!r}, not an error naming {named!r}")
    if wrong:
        print("\n".join(wrong))
        return 1
    print(f"{len(valid)} dates as email.utils and date give them, {len(MALFORMED)} malformed ones refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Times the program against two floors: the same output, already in memory,
written with one write(2) per line ("bytes"), and the write calls alone, of
the same lengths, from one small buffer ("writes"). Checks first that the
program's output is byte for byte the reference output, then times the three
in turn, run after run, so that a noisy machine slows them alike, and prints
the ratios of their median wall times for each destination."""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def wall_time(command, stdin_path=None):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()


def milliseconds(times):
    """The median and the spread (min-max) of wall times in seconds, in ms."""
    return f"{statistics.median(times) * 1000:.1f} ({min(times) * 1000:.1f}-{max(times) * 1000:.1f})"


def parsed_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--reference", required=True, help="the reference_output generator")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--cpu", type=int, help="the processor to run both on (default: the last one allowed)")
    parser.add_argument("--peak-memory-helper", help="measure_peak_memory: also compare the peak memory of 5 rows")
    parser.add_argument("--against", help="another build of the program (an earlier tree's), timed in turn with it")
    return parser.parse_args()


def outputs_are_the_reference(programs, input_path, expected_path, actual_path):
    """Whether each program's output for the input is byte for byte the
    reference output; else says which is not."""
    for program in programs:
        with open(input_path, "rb") as stdin, open(actual_path, "wb") as actual:
            subprocess.run([program], stdin=stdin, stdout=actual, check=True)
        if subprocess.run(["cmp", "-s", expected_path, actual_path]).returncode != 0:
            print(f"the output of {program} differs from the reference output", file=sys.stderr)
            return False
    return True


def write_lengths(expected_path, lengths_path):
    """Writes the length of each line of the expected output, for the writes
    floor, as native 32-bit integers; returns the number of lines."""
    lines = 0
    with open(expected_path, "rb") as expected, open(lengths_path, "wb") as lengths:
        for line in expected:
            lengths.write(struct.pack("=I", len(line)))
            lines += 1
    return lines


def print_peak_memory(helper, program, folder, input_path, rows):
    """The program's peak resident set for 5 rows and for `rows` rows."""
    five_rows_path = os.path.join(folder, "five")
    with open(five_rows_path, "w") as five_rows:
        five_rows.write("5\n")
    peaks = []
    for path in (five_rows_path, input_path):
        measured = subprocess.run([helper, path, os.devnull, program], capture_output=True, text=True, check=True)
        peaks.append(int(measured.stdout.split()[1]))
    print(f"peak resident set: 5 rows {peaks[0]} KiB, {rows} rows {peaks[1]} KiB"
          f" (difference {peaks[1] - peaks[0]} KiB)")


def times_in_turn(commands, inputs, runs):
    """The wall times of `runs` runs of each command, with its input, after
    one run each that is not counted."""
    times = [[] for _ in commands]
    for command, stdin_path in zip(commands, inputs):
        wall_time(command, stdin_path)
    for run in range(runs):
        # Each in turn, starting one further on every run, so that a
        # drift in speed is shared.
        for step in range(len(commands)):
            which = (run + step) % len(commands)
            times[which].append(wall_time(commands[which], inputs[which]))
    return times


def print_report(name, times, floor_names, lines, earlier):
    """The times to one destination: the floors' first, then the earlier
    build's if `earlier`, the program's last."""
    # Each ratio is that of the medians, with the spread of the
    # ratios run by run: the program's time to the floor's taken
    # beside it.
    medians = [statistics.median(t) for t in times]
    program = times[-1]
    print(f"{name}: bytes floor {milliseconds(times[0])} ms, writes floor {milliseconds(times[1])} ms,"
          f" program {milliseconds(program)} ms; a write {medians[1] / lines * 1e6:.2f} us")
    for floor, floor_times, median in zip(floor_names, times, medians):
        ratios = [mine / floor_time for mine, floor_time in zip(program, floor_times)]
        print(f"    program / {floor} floor {medians[-1] / median:.2f}"
              f" ({min(ratios):.2f}-{max(ratios):.2f} run by run)")
    if earlier:
        # The median of the ratios run by run: each pair ran side by
        # side, so that a drift in the machine's speed cancels.
        earlier_times = times[len(floor_names)]
        ratios = [mine / earlier_time for mine, earlier_time in zip(program, earlier_times)]
        print(f"    program / earlier build: {milliseconds(earlier_times)} ms,"
              f" ratio {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f}) run by run")


def main():
    args = parsed_arguments()
    # The floor and the program run on one processor, the same for both: on a
    # shared machine the processors do not all run at the same speed. The
    # reader of the pipe runs where it likes.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    pin = ["taskset", "-c", str(cpu)]

    with tempfile.TemporaryDirectory() as folder:
        input_path, expected_path, lengths_path = (os.path.join(folder, name)
                                                   for name in ("input", "expected", "lengths"))
        with open(input_path, "w") as input_file:
            input_file.write(f"{args.rows}\nn\n")
        with open(expected_path, "wb") as expected:
            subprocess.run([args.reference, str(args.rows)], stdout=expected, check=True)
        programs = [args.program] + ([args.against] if args.against else [])
        if not outputs_are_the_reference(programs, input_path, expected_path, os.path.join(folder, "actual")):
            return 1
        lines = write_lengths(expected_path, lengths_path)
        print(f"{args.rows} rows, {lines} lines, {os.path.getsize(expected_path)} bytes, identical to the reference;"
              f" {args.runs} runs each, in turn, on processor {cpu}; times median (min-max)")

        def to_null(command):
            return pin + command

        def to_pipe(command, stdin_path=None):
            redirect = f' < "{stdin_path}"' if stdin_path else ""
            return ["sh", "-c", f'{" ".join(pin)} "$@"{redirect} | cat > /dev/null', "sh"] + command

        floors = {"bytes": [args.floor, expected_path], "writes": [args.floor, "--writes-only", lengths_path]}
        destinations = {
            "/dev/null": ([to_null(c) for c in floors.values()], to_null([args.program]), input_path),
            "pipe | cat > /dev/null": ([to_pipe(c) for c in floors.values()], to_pipe([args.program], input_path), None),
        }
        if args.peak_memory_helper:
            print_peak_memory(args.peak_memory_helper, args.program, folder, input_path, args.rows)
        for name, (floor_commands, program_command, program_input) in destinations.items():
            # The earlier build beside the program: its own runs, in turn with
            # the others' (to /dev/null, where the times are steady).
            earlier = [to_null([args.against])] if args.against and name == "/dev/null" else []
            commands = floor_commands + earlier + [program_command]
            inputs = [None] * len(floor_commands) + [input_path] * len(earlier) + [program_input]
            print_report(name, times_in_turn(commands, inputs, args.runs), floors, lines, earlier)
    return 0


if __name__ == "__main__":
    sys.exit(main())

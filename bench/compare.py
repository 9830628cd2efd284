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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--reference", required=True, help="the reference_output generator")
    parser.add_argument("--rows", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--cpu", type=int, help="the processor to run both on (default: the last one allowed)")
    parser.add_argument("--peak-memory-helper", help="measure_peak_memory: also compare the peak memory of 5 rows")
    parser.add_argument("--against", help="another build of the program (an earlier tree's), timed in turn with it")
    args = parser.parse_args()

    # The floor and the program run on one processor, the same for both: on a
    # shared machine the processors do not all run at the same speed. The
    # reader of the pipe runs where it likes.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    pin = ["taskset", "-c", str(cpu)]

    with tempfile.TemporaryDirectory() as folder:
        input_path = os.path.join(folder, "input")
        expected_path = os.path.join(folder, "expected")
        actual_path = os.path.join(folder, "actual")
        with open(input_path, "w") as input_file:
            input_file.write(f"{args.rows}\nn\n")
        with open(expected_path, "wb") as expected:
            subprocess.run([args.reference, str(args.rows)], stdout=expected, check=True)
        for program in [args.program] + ([args.against] if args.against else []):
            with open(input_path, "rb") as stdin, open(actual_path, "wb") as actual:
                subprocess.run([program], stdin=stdin, stdout=actual, check=True)
            if subprocess.run(["cmp", "-s", expected_path, actual_path]).returncode != 0:
                print(f"the output of {program} differs from the reference output", file=sys.stderr)
                return 1
        size = os.path.getsize(expected_path)
        lines = 0
        lengths_path = os.path.join(folder, "lengths")
        with open(expected_path, "rb") as expected, open(lengths_path, "wb") as lengths:
            for line in expected:
                lengths.write(struct.pack("=I", len(line)))
                lines += 1
        print(f"{args.rows} rows, {lines} lines, {size} bytes, identical to the reference; {args.runs} runs each,"
              f" in turn, on processor {cpu}; times median (min-max)")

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
        # The earlier build beside the program: its own runs, in turn with
        # the others' (to /dev/null, where the times are steady).
        against = [to_null([args.against])] if args.against else []
        if args.peak_memory_helper:
            five_rows_path = os.path.join(folder, "five")
            with open(five_rows_path, "w") as five_rows:
                five_rows.write("5\n")
            peaks = []
            for path in (five_rows_path, input_path):
                measured = subprocess.run([args.peak_memory_helper, path, os.devnull, args.program],
                                          capture_output=True, text=True, check=True)
                peaks.append(int(measured.stdout.split()[1]))
            print(f"peak resident set: 5 rows {peaks[0]} KiB, {args.rows} rows {peaks[1]} KiB"
                  f" (difference {peaks[1] - peaks[0]} KiB)")

        for name, (floor_commands, program_command, program_input) in destinations.items():
            extra = against if name == "/dev/null" else []
            commands = floor_commands + extra + [program_command]
            inputs = [None] * len(floor_commands) + [input_path] * len(extra) + [program_input]
            times = [[] for _ in commands]
            for command, stdin_path in zip(commands, inputs):
                wall_time(command, stdin_path)
            for run in range(args.runs):
                # Each in turn, starting one further on every run, so that a
                # drift in speed is shared.
                for step in range(len(commands)):
                    which = (run + step) % len(commands)
                    times[which].append(wall_time(commands[which], inputs[which]))
            # Each ratio is that of the medians, with the spread of the
            # ratios run by run: the program's time to the floor's taken
            # beside it.
            medians = [statistics.median(t) for t in times]
            program = times[-1]
            print(f"{name}: bytes floor {milliseconds(times[0])} ms, writes floor {milliseconds(times[1])} ms,"
                  f" program {milliseconds(program)} ms; a write {medians[1] / lines * 1e6:.2f} us")
            for floor, floor_times, median in zip(floors, times, medians):
                ratios = [mine / floor_time for mine, floor_time in zip(program, floor_times)]
                print(f"    program / {floor} floor {medians[-1] / median:.2f}"
                      f" ({min(ratios):.2f}-{max(ratios):.2f} run by run)")
            if extra:
                # The median of the ratios run by run: each pair ran side by
                # side, so that a drift in the machine's speed cancels.
                ratios = [mine / earlier for mine, earlier in zip(program, times[len(floor_commands)])]
                print(f"    program / earlier build: {milliseconds(times[len(floor_commands)])} ms,"
                      f" ratio {statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f}) run by run")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/bin/sh
# Runs of the program under valgrind's memcheck along every path of the
# dialogue: a questioned count asked again, then one kept above 34 with rows
# past 99 entries; a count that cannot be read; an answer that cannot be
# read; and the write-error path. Usage: memcheck.sh PROGRAM
set -eu
program=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

printf '50\ny\n120\nn\n' | valgrind --error-exitcode=1 --leak-check=full --quiet "$program" > /dev/null
# A count that cannot be read: the row count keeps the value it started with.
printf 'abc\n' | valgrind --error-exitcode=1 --leak-check=full --quiet "$program" > /dev/null
# An answer that cannot be read, the input ending at the question: the answer
# is never looked at, and the count is kept.
printf '40\n' | valgrind --error-exitcode=1 --leak-check=full --quiet "$program" > /dev/null

# The program exits with 1 itself on a write error: valgrind's verdict is
# read from its summary there.
status=0
printf '120\nn\n' | valgrind --error-exitcode=99 --leak-check=full "$program" > /dev/full 2> "$log" || status=$?
if [ "$status" -ne 1 ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    cat "$log" >&2
    echo "memcheck: write-error run ended with status $status" >&2
    exit 1
fi

#!/bin/sh
# The program needs no C++ runtime library, whose loading alone would double
# its start-up time. Usage: check_no_cpp_runtime.sh READELF PROGRAM
set -eu
needed=$("$1" -d "$2" | grep NEEDED) || { echo "no libraries listed for $2" >&2; exit 1; }
printf '%s\n' "$needed"
if printf '%s\n' "$needed" | grep -E 'lib(std)?c\+\+'; then
    echo "$2 loads the C++ runtime library" >&2
    exit 1
fi

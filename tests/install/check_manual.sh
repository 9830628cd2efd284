#!/bin/sh
# Renders the manual page with every warning on; any warning fails.
# Usage: check_manual.sh MANUAL_PAGE
set -eu
page=$1
warnings=$(groff -ww -man -z "$page" 2>&1)
if command -v man > /dev/null; then
    warnings="$warnings$(man --warnings -l "$page" 2>&1 > /dev/null)"
fi
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi

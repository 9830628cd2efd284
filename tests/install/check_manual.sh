#!/bin/sh
# Renders the manual page with every warning on; any warning fails. Then
# renders it at every terminal width from 60 to 100 columns (as man does,
# two columns less for the line): no line may end in a path cut by
# hyphenation, roff's hyphen U+2010 after a word with a slash. The page's
# date must be the release's, that of the changelog's newest entry.
# Usage: check_manual.sh MANUAL_PAGE
set -eu
page=$1
changelog=$(dirname "$0")/../../packaging/changelog

# " -- NAME <MAIL>  Wed, 23 Dec 2026 12:00:00 +0000" gives 2026-12-23.
release=$(awk '/^ -- / {
    split($0, signoff, "  "); split(signoff[2], date, " ")
    printf "%s-%02d-%02d", date[4], (index("JanFebMarAprMayJunJulAugSepOctNovDec", date[3]) + 2) / 3, date[2]
    exit }' "$changelog")
page_date=$(awk '$1 == ".TH" { print $4; exit }' "$page")
if [ "$page_date" != "$release" ]; then
    echo "the page is dated $page_date, the release $release" >&2
    exit 1
fi
warnings=$(groff -ww -man -z "$page" 2>&1)
if command -v man > /dev/null; then
    warnings="$warnings$(man --warnings -l "$page" 2>&1 > /dev/null)"
fi
if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings" >&2
    exit 1
fi
width=60
while [ "$width" -le 100 ]; do
    broken=$(groff -man -Tutf8 -rLL=$((width - 2))n -P-c -P-b -P-u "$page" | grep '/[^ ]*‐$' || true)
    if [ -n "$broken" ]; then
        printf 'a path is cut at %d columns:\n%s\n' "$width" "$broken" >&2
        exit 1
    fi
    width=$((width + 1))
done

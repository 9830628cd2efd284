#!/usr/bin/env bash
# Each tool the tests need, left out alone as on a machine that lacks it (its
# files hidden in a mount namespace of this script's own; needs root): the
# program still builds, configuring names that tool and its Debian package in
# one line with no warning block, and the test that stands for the tests it
# turned off fails saying the same. The tools are those whose packages the
# README's line for the tests installs, each checked to stand there.
# Usage: check_missing_tools.sh (from anywhere; builds in temporary folders)
set -euo pipefail
cd "$(dirname "$0")/../.."

# Every program of one of the names (patterns) on PATH or in the system's
# folders, each as the file its name leads to.
programs() {
    local folder pattern program
    IFS=: read -ra folders <<<"$PATH:/usr/local/bin:/usr/bin:/bin"
    for folder in "${folders[@]}"; do
        for pattern in "$@"; do
            for program in "$folder"/$pattern; do
                [ ! -x "$program" ] || [ -d "$program" ] || readlink -f "$program"
            done
        done
    done | sort -u | tr '\n' ' '
}
# The tool as the build names it, its Debian package, and what hides it: the
# files a search for it can find.
tools=(
    "GoogleTest|libgtest-dev|/usr/src/googletest /usr/include/gtest /usr/lib/$(gcc -print-multiarch)/cmake/GTest"
    "Python 3|python3|$(programs 'python' 'python3' 'python3.*[0-9]')"
    "readelf|binutils|$(programs 'readelf' '*-readelf')"
    "groff|groff-base|$(programs groff)"
    "man|man-db|$(programs man)"
    "valgrind|valgrind|$(programs valgrind)"
)
readme_line=$(grep -o 'apt-get install g++ cmake make [^`]*' README.md | head -n 1)
for tool in "${tools[@]}"; do
    IFS='|' read -r _ package _ <<<"$tool"
    grep -qw -- "$package" <<<"$readme_line" || { echo "the README's line for the tests installs no $package"; exit 1; }
done
for package in ${readme_line#apt-get install g++ cmake make }; do
    printf '%s\n' "${tools[@]}" | grep -q "|$package|" || { echo "no check leaves out the tool of $package"; exit 1; }
done

# Each tool is hidden in a mount namespace of its own, which needs root.
unshare -m true || { echo "hiding a tool needs unshare -m, which needs root: run this as root"; exit 1; }
jobs=$(nproc)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in "${tools[@]}"; do
    IFS='|' read -r name package hidden <<<"$tool"
    echo "--- without $name"
    build=$scratch/build-without-${package}
    text="Test tools not found: $name; the tests that need them are off and ctest fails. Debian: apt-get install $package"
    # shellcheck disable=SC2016 # expanded by the inner shell
    hide='mount --make-rprivate / && for path in $1; do
        if [ -d "$path" ]; then mount -t tmpfs none "$path"; else mount --bind /dev/null "$path"; fi
    done && shift && "$@"'
    status=0
    output=$(unshare -m bash -c "$hide" hide "$hidden" cmake -S . -B "$build" 2>&1) || status=$?
    printf '%s\n' "$output"
    [ "$status" -eq 0 ] || { echo "without $name, configuring fails"; exit 1; }
    grep -qxF "$text" <<<"$output" || { echo "without $name, configuring does not say: $text"; exit 1; }
    ! grep -q 'CMake Warning' <<<"$output" || { echo "without $name, configuring warns"; exit 1; }
    cmake --build "$build" --parallel "$jobs" --target khayyam-pascal >/dev/null
    if output=$(ctest --test-dir "$build" -R test_tools_missing --output-on-failure); then
        echo "without $name, ctest passes"
        exit 1
    fi
    grep -qF "$text" <<<"$output" || { echo "without $name, the failing test does not say: $text"; exit 1; }
    rm -rf "$build"
done
echo "each tool left out alone is named, and ctest fails"

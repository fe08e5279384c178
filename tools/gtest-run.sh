#!/usr/bin/env bash
# Runs a GoogleTest program under Wine (tools/wine-run.sh) for CTest. It passes only when the
# program ends with exit code 0 after GoogleTest's closing "[  PASSED  ]" line: a program that
# stops early also fails, such as one taken down by a driver's own thread dying of a signal,
# which under Wine ends the process with exit code 0.
#   tools/gtest-run.sh program.exe [arguments...]
set -uo pipefail
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$(dirname "${BASH_SOURCE[0]}")/wine-run.sh" "$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || exit "$rc"
grep -q '^\[  PASSED  \] [0-9]* test' "$out" && exit 0
echo "gtest-run: $(basename "$1") ended before GoogleTest's closing lines (it stopped early)" >&2
exit 1

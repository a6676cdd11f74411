#!/usr/bin/env bash
# Checks that the CTest entries listed from a cross-built program's sources
# are exactly the cases the program holds, as it lists them itself: a case
# the source scan missed would otherwise never run, and one it invented (or
# one compiled out) would be caught only when its entry runs.
#   gtest_list_check.sh REGISTERED_LIST [EMULATOR...] PROGRAM
set -uo pipefail
registered=$1
shift

listing=$("$@" --gtest_list_tests 2>&1) || { echo "FAIL: cannot list the program's tests:"; echo "$listing"; exit 1; }
compiled=$(tr -d '\r' <<<"$listing" | awk '
    /^[^ ]/ { suite = $1; next }
    /^  / { print suite $1 }' | sort)
expected=$(sort "$registered")
if [ "$compiled" != "$expected" ]; then
    echo "FAIL: the registered entries and the program's cases differ (< registered, > compiled):"
    diff <(echo "$expected") <(echo "$compiled")
    exit 1
fi
echo "ok: $(wc -l <<<"$compiled") registered entries, each a case of the program and none missing"

#!/usr/bin/env bash
# Checks run_gtest_case.sh on a real test program, run as this build runs
# its tests: a case that exists passes; a name that matches no case, and a
# filter that matches several, fail and say so.
#   run_gtest_case_test.sh RUNNER [EMULATOR...] PROGRAM
set -uo pipefail

# The first suite with two cases or more, from the program's own list.
listing=$("$@" --gtest_list_tests | tr -d '\r') || { echo "FAIL: cannot list the program's tests"; exit 1; }
read -r suite first count < <(awk '
    /^[^ ]/ { if (count >= 2) exit; suite = $1; sub(/\.$/, "", suite); count = 0; next }
    /^  / { if (count == 0) first = $1; count++ }
    END { if (count >= 2) print suite, first, count }' <<<"$listing")
[ -n "${suite:-}" ] || { echo "FAIL: the program has no suite of two cases"; exit 1; }

failures=0
expect() {
    local want=$1 message=$2 filter=$3 output status=0
    shift 3
    output=$("$@" "--gtest_filter=$filter" 2>&1) || status=$?
    output=${output//$'\r'/}
    if [ "$status" -ne "$want" ]; then
        echo "FAIL: --gtest_filter=$filter exited $status, not $want:"$'\n'"$output"
        failures=$((failures + 1))
    elif [ -n "$message" ] && ! grep -qF -- "$message" <<<"$output"; then
        echo "FAIL: --gtest_filter=$filter does not say '$message':"$'\n'"$output"
        failures=$((failures + 1))
    else
        echo "ok: --gtest_filter=$filter exits $want${message:+, saying '$message'}"
    fi
}
expect 0 "" "$suite.$first" "$@"
expect 1 "0 cases ran, not exactly the one named" "$suite.NoSuchCase" "$@"
expect 1 "$count cases ran, not exactly the one named" "$suite.*" "$@"
[ "$failures" -eq 0 ]

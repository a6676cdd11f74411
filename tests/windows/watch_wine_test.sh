#!/usr/bin/env bash
# Runs the shipped mervak-watch.exe under Wine, whose trace consumer
# functions are stubs (StartTraceW succeeds with a dummy handle, OpenTraceW
# fails with error 5, ProcessTrace returns 120), and checks how it ends:
#   watch_wine_test.sh EXE CODE STDERR STDOUT_START [ARGS...]
# CODE: the exit code; STDERR: all of standard error, without its line
# end; STDOUT_START: what standard output starts with ("" for nothing at
# all). A run that does not end within 60 s fails. With ABSENT_AFTER set,
# that file must not exist once the run has ended.
set -uo pipefail
exe=$1 code=$2 stderr=$3 stdout_start=$4
shift 4
arguments="$*"
wine=$(dirname "$0")/../../cmake/wine.sh
source "$(dirname "$0")/wine_run.sh"

out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
[ -z "${ABSENT_AFTER:-}" ] || rm -f "$ABSENT_AFTER"
wine_run "$code" "$out" "$err" timeout 60 "$wine" "$exe" "$@"
status=$wine_status
# Programs run under Wine end their lines with CR LF.
got_err=$(tr -d '\r' <"$err")
got_out=$(tr -d '\r' <"$out")

failed=0
fail() {
    echo "FAIL: mervak-watch.exe $arguments: $1" >&2
    failed=1
}
[ "$status" -ne 124 ] || fail "did not end within 60 s"
[ "$status" -eq "$code" ] || fail "exit code $status, not $code"
[ "$got_err" = "$stderr" ] || fail "standard error was '$got_err', not '$stderr'"
if [ -z "$stdout_start" ]; then
    [ -z "$got_out" ] || fail "standard output was '$got_out', not empty"
else
    case $got_out in "$stdout_start"*) ;; *) fail "standard output was '$got_out', not '$stdout_start...'" ;; esac
fi
if [ -n "${ABSENT_AFTER:-}" ] && [ -e "$ABSENT_AFTER" ]; then
    fail "left $ABSENT_AFTER behind"
    rm -f "$ABSENT_AFTER"
fi
exit $failed

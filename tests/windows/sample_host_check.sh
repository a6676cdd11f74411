#!/usr/bin/env bash
# Runs a sample host under Wine, on Wine's own ETW functions, and passes only
# if it ran to its end and exited 0 after its calls reached the DLL. The DLL
# registers provider Mervak on its first write and sets its traits, and
# Wine's ETW functions (stubs that enable no session, so nothing is written)
# report both calls on the ntdll debug channel: a host that never calls the
# DLL, or a DLL that never gets as far, shows neither. A host that holds a
# listener (mervak/listener.h: the spdlog sink) registers the provider once
# more: REGISTRATIONS, 1 unless given.
#   sample_host_check.sh PROGRAM [REGISTRATIONS]
set -uo pipefail
here=$(cd -- "$(dirname -- "$0")" && pwd)
program=${1:?usage: sample_host_check.sh PROGRAM [REGISTRATIONS]}
expected_registrations=${2:-1}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/wine_run.sh"
wine_run 0 "$work/out" "$work/err" env MERVAK_WINEDEBUG=-all,warn+ntdll,fixme+ntdll "$here/../../cmake/wine.sh" "$program"
status=$wine_status
output=$(tr -d '\r' <"$work/out")
etw_calls=$(tr -d '\r' <"$work/err" | grep -E ':ntdll:EtwEvent[A-Za-z]+ ' || true)
printf '%s\n--- ETW calls Wine reported:\n%s\n' "$output" "$etw_calls"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "the host exited with status $status"
grep -qxF "Logged to provider Mervak {5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B}." <<<"$output" ||
    fail "the host did not run to its last line"
# One registration for all of the host's calls, with the provider's GUID.
registrations=$(grep -c 'EtwEventRegister ({5e2b7c91-0d4f-4a63-b8e5-17c9f2a04d6b}, ' <<<"$etw_calls")
[ "$registrations" -eq "$expected_registrations" ] ||
    fail "$registrations registrations of provider Mervak, not $expected_registrations"
# The provider traits: information class 2, 9 bytes.
grep -qE 'EtwEventSetInformation \([0-9a-fA-F]+, 2, [0-9a-fA-F]+, 9\)' <<<"$etw_calls" ||
    fail "the provider's traits (class 2, 9 bytes) were not set"
[ "$failures" -eq 0 ]

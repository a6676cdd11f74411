#!/usr/bin/env bash
# A net10.0 program on the packages of FEED, run where MervakLogLib cannot be
# loaded (on Linux, with no library on LD_LIBRARY_PATH): TraceLogger.Write
# throws PlatformNotSupportedException saying why, every time; the ILogger
# provider throws nothing, reports why once through System.Diagnostics.Trace,
# then writes nothing and is enabled for nothing; the program goes on.
#   failure_test.sh FEED
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: failure_test.sh FEED" >&2
    exit 2
fi
FEED=$(realpath -e -- "$1")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/test-env.sh"

case $(uname -m) in
    x86_64) rid=linux-x64 ;;
    aarch64) rid=linux-arm64 ;;
    *) echo "failure_test.sh: no runtime identifier known for $(uname -m)" >&2; exit 1 ;;
esac
cp -R -- "$here/sdk/Directory.Build.props" "$here/sdk/NoLibrary" "$WORK/"
dotnet build "${dotnet_options[@]}" "$WORK/NoLibrary" -o "$WORK/out" >"$WORK/build.log" 2>&1 ||
    { cat "$WORK/build.log"; exit 1; }

why="MervakLogLib runs in 64-bit Windows processes (x64, ARM64); this process is $rid."
expected="TraceLogger.Write: PlatformNotSupportedException: $why (DllNotFoundException)
TraceLogger.Write: PlatformNotSupportedException: $why (DllNotFoundException)
factory 1: enabled before: False
factory 1: enabled after: False
factory 2: enabled before: False
factory 2: enabled after: False
report: Error: MervakLogLib.Extensions.Logging: MervakLogLib cannot write, so nothing more is written to it: $why
the program went on"
status=0
output=$(env -u LD_LIBRARY_PATH dotnet "$WORK/out/NoLibrary.dll" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ "$output" != "$expected" ]; then
    echo "FAIL: the program (exit $status) wrote:"
    echo "$output"
    echo "expected:"
    echo "$expected"
    exit 1
fi
echo "$output"
echo "failure_test: passed"

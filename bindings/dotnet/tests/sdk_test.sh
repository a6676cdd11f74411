#!/usr/bin/env bash
# dotnet test of tests/sdk on the packages of FEED: a net10.0 program with
# nullable references and warnings as errors, which references them and a
# library of net462 (C# 7.3), netstandard2.0 and net8.0 and a Visual Basic
# library on them, run against the Linux library and the stand-in's
# sessions, which LD_LIBRARY_PATH finds in LIBRARY_DIR.
#   sdk_test.sh FEED LIBRARY_DIR LEVELS_TSV
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: sdk_test.sh FEED LIBRARY_DIR LEVELS_TSV" >&2
    exit 2
fi
FEED=$(realpath -e -- "$1")
libraries=$(realpath -e -- "$2")
levels=$(realpath -e -- "$3")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/test-env.sh"

cp -R -- "$here/sdk" "$WORK/"
rm -rf -- "$WORK"/sdk/*/bin "$WORK"/sdk/*/obj
export LD_LIBRARY_PATH=$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} MERVAK_TEST_LEVELS=$levels
dotnet test "${dotnet_options[@]}" "$WORK/sdk/Mervak.Tests.slnx" --logger "console;verbosity=normal"

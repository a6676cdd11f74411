#!/usr/bin/env bash
# The MinGW + spdlog recipe as docs/c-cpp.md gives it: its commands, taken
# from the page and run in a copy of samples/mingw-spdlog (its minimal
# toolchain sets no CMAKE_SYSTEM_PROCESSOR), with warnings as errors. The
# program built and the one installed each run under Wine with no search
# path to the package, on the DLL beside them alone (sample_host_check.sh).
#   mingw_spdlog_test.sh BUILD_DIR SOURCE_DIR PACKAGE_DIR
set -euo pipefail
build=$1 source=$2 package=$3
source "$source/scripts/steps.sh"
work=$build/mingw-spdlog-test
rm -rf "$work"
mkdir -p "$work/samples"
cp -r "$source/samples/mingw-spdlog" "$work/samples/"

python3 "$source/tests/docs/doc_blocks.py" extract "$source/docs/c-cpp.md" mingw-spdlog-build >"$work/commands.sh"
(cd "$work" && MERVAKLOGLIB_DIR=$package CXXFLAGS="-Wall -Wextra -Wpedantic -Werror" \
    quietly bash -euo pipefail commands.sh) || exit 1

unset WINEPATH
for program in "$work/build/mingw-spdlog/spdlog_host.exe" "$work/dist/spdlog-host/bin/spdlog_host.exe"; do
    beside=$(dirname "$program")/MervakLogLib.dll
    cmp "$package/x64/bin/MervakLogLib.dll" "$beside" || { echo "FAIL: $beside is not the package's x64 DLL"; exit 1; }
    # The DLL's registration, and the sink's listener.
    "$source/tests/windows/sample_host_check.sh" "$program" 2
done

#!/usr/bin/env bash
# Builds a host project against the installed package (not a build tree)
# with MinGW GCC, and runs it under Wine with only the package's DLL to find
# (sample_host_check.sh: it exits 0 after its calls reached the DLL).
#   package_test.sh BUILD_DIR SOURCE_DIR PACKAGE_DIR
set -euo pipefail
build=$1 source=$2 package=$3
work=$build/package-test
rm -rf "$work"

cmake -S "$source/samples/package_host" -B "$work/host" -G Ninja \
    --toolchain "$source/cmake/toolchains/mingw-gcc-x64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$package" >/dev/null
cmake --build "$work/host" >/dev/null

[ ! -e "$work/host/MervakLogLib.dll" ] || { echo "the DLL must come from the package only"; exit 1; }
export WINEPATH="Z:$package/x64/bin"
"$source/tests/windows/sample_host_check.sh" "$work/host/package_host.exe"

#!/usr/bin/env bash
# Installs the package, builds a host project against the installed package
# (not the build tree), and runs it under Wine with only the installed DLL
# to find.   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$build/package-test
rm -rf "$work"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source/samples/package_host" -B "$work/host" -G Ninja \
    --toolchain "$source/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null

[ ! -e "$work/host/MervakLogLib.dll" ] || { echo "the DLL must come from the package only"; exit 1; }
export WINEPATH="Z:${work//\//\\}\\prefix\\bin"
"$source/cmake/wine.sh" "$work/host/package_host.exe"

#!/usr/bin/env bash
# Builds the library, shows the logging path on the stand-in trace facility
# (a session at LEVEL, default 3, and what it received), and leaves the
# ready-to-ship Windows package in package/.
# Usage: scripts/demo.sh [LEVEL]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native windows
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build/default/demo/mervak_demo "${1:-3}"

echo
echo "Building MervakLogLib.dll for Windows x64..."
cmake --preset windows >/dev/null
cmake --build --preset windows >/dev/null
rm -rf package
cmake --install build/windows --prefix package >/dev/null
echo "The package, ready to ship, is in package/:"
(cd package && find . -type f | sort | sed 's|^\./|  |')
echo "MervakLogLib.dll: $(stat -c %s package/bin/MervakLogLib.dll) bytes," \
     "imports $(x86_64-w64-mingw32-objdump -p package/bin/MervakLogLib.dll | awk '/DLL Name/ {printf "%s ", $3}')"

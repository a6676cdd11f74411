#!/usr/bin/env bash
# Builds the library, shows the logging path on the stand-in trace facility
# (a session at LEVEL, default 3, and what it received), and leaves the
# ready-to-ship Windows package, x64 and ARM64, in package/.
# Usage: scripts/demo.sh [LEVEL]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native dll
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build/default/demo/mervak_demo "${1:-3}"

echo
echo "Building MervakLogLib.dll for Windows x64 and ARM64..."
scripts/build-dlls.sh package
echo "The package, ready to ship, is in package/:"
(cd package && find . -type f | sort | sed 's|^\./|  |')
for arch in x64 arm64; do
    dll=package/$arch/bin/MervakLogLib.dll
    echo "$arch: $(stat -c %s "$dll") bytes; imports" \
        "$(llvm-readobj-19 --coff-imports "$dll" | awk '/Name:/ {dll=$2} /Symbol:/ {printf "%s!%s ", dll, $2}')"
done

#!/usr/bin/env bash
# Builds MervakLogLib.dll for x64 and ARM64 (the windows-x64 and
# windows-arm64 presets) and installs both, with their symbols, into one
# package folder.
#   scripts/build-dlls.sh PACKAGE_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
package=${1:?usage: scripts/build-dlls.sh PACKAGE_DIR}

scripts/setup.sh dll
rm -rf "$package"
for preset in windows-x64 windows-arm64; do
    cmake --preset "$preset" --fresh >/dev/null
    cmake --build --preset "$preset" >/dev/null
    cmake --install "build/$preset" --prefix "$package" >/dev/null
    cmake --install "build/$preset" --prefix "$package" --component Symbols >/dev/null
done

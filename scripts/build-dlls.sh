#!/usr/bin/env bash
# Builds MervakLogLib.dll for x64 and ARM64 (the windows-x64 and
# windows-arm64 presets) and installs both, with their symbols, into one
# package folder.
#   scripts/build-dlls.sh PACKAGE_DIR
# Each step is quiet unless it fails; then it shows the tool's messages.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
package=${1:?usage: scripts/build-dlls.sh PACKAGE_DIR}

scripts/setup.sh dll
rm -rf "$package"
for preset in windows-x64 windows-arm64; do
    quietly cmake --preset "$preset" --fresh
    quietly cmake --build --preset "$preset"
    quietly cmake --install "build/$preset" --prefix "$package"
    quietly cmake --install "build/$preset" --prefix "$package" --component Symbols
done

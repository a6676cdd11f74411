#!/usr/bin/env bash
# Builds and runs every test: the native build, the same tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer, and
# the cross-built MervakLogLib.dll itself under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native windows

jobs=$(nproc)
failed=()
for preset in default asan tsan windows; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED in: ${failed[*]}"
    exit 1
fi
echo "All test configurations passed."

#!/usr/bin/env bash
# Builds and runs every test: the native build, then the same tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native

jobs=$(nproc)
failed=()
for preset in default asan tsan; do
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

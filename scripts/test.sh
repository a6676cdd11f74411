#!/usr/bin/env bash
# Builds and runs every test: the native build, the same tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer; then
# both shipped DLLs, installed into build/package: the x64 DLL under Wine and
# through our PE test loader, the ARM64 DLL through the loader under
# qemu-aarch64, and the release checks (reproducible rebuild, symbols,
# signing, the package's architecture selection); the Python and .NET
# bindings against the Linux library, and their packages built from both DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native dll wine arm64 release bindings

echo "=== format ==="
git ls-files -z '*.h' '*.cpp' '*.c' | xargs -0 clang-format --dry-run -Werror

echo "=== MervakLogLib.dll, x64 and ARM64 ==="
scripts/build-dlls.sh build/package
(cd build/package && find . -type f | sort | sed 's|^\./|  |')

jobs=$(nproc)
failed=()
passed_total=0 failed_total=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for preset in default asan tsan shipped-x64-wine shipped-x64 shipped-arm64; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs" | tee "$log" || failed+=("$preset")
    if summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log"); then
        read -r failures _ _ _ _ total <<<"$summary"
        failed_total=$((failed_total + failures))
        passed_total=$((passed_total + total - failures))
    else
        failed+=("$preset (no test summary)")
    fi
done

echo
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED in: ${failed[*]}"
    echo "tests: $passed_total passed, $failed_total failed"
    exit 1
fi
echo "tests: $passed_total passed, $failed_total failed"

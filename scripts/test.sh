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

scripts/setup.sh native dll wine arm64 release bindings dotnet

echo "=== format ==="
git ls-files -z '*.h' '*.cpp' '*.c' | xargs -0 clang-format --dry-run -Werror

echo "=== MervakLogLib.dll, x64 and ARM64 ==="
scripts/build-dlls.sh build/package
(cd build/package && find . -type f | sort | sed 's|^\./|  |')

presets=(default asan tsan shipped-x64-wine shipped-x64 shipped-arm64)

# PASSED FAILED SKIPPED from ctest's JUnit file: a skip is a case that said
# it skipped (or a disabled entry); any other entry that did not run, such
# as one whose fixture failed, failed.
tally() {
    python3 - "$1" <<'PY'
import sys
import xml.etree.ElementTree as ElementTree

passed = failed = skipped = 0
for case in ElementTree.parse(sys.argv[1]).getroot().iter("testcase"):
    status = case.get("status")
    reason = case.find("skipped")
    said_skip = reason is not None and reason.get("message", "").startswith(("SKIP_RETURN_CODE", "SKIP_REGULAR"))
    if status == "run":
        passed += 1
    elif status == "disabled" or (status == "notrun" and said_skip):
        skipped += 1
    else:
        failed += 1
print(passed, failed, skipped)
PY
}

jobs=$(nproc)
failed=()
passed_total=0 failed_total=0 skipped_total=0
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    junit=$results/$preset.xml
    ctest --preset "$preset" -j "$jobs" --output-junit "$junit" || failed+=("$preset")
    if ! counts=$(tally "$junit" 2>/dev/null); then
        failed+=("$preset (no test results)")
        continue
    fi
    read -r passed failures skipped <<<"$counts"
    passed_total=$((passed_total + passed))
    failed_total=$((failed_total + failures))
    skipped_total=$((skipped_total + skipped))
    found=$((passed + failures + skipped))
    echo "$preset: $found tests: $passed passed, $failures failed, $skipped skipped"
done

echo
if [ ${#failed[@]} -ne 0 ]; then echo "FAILED in: ${failed[*]}"; fi
echo "tests: $passed_total passed, $failed_total failed, $skipped_total skipped"
[ ${#failed[@]} -eq 0 ]

#!/usr/bin/env bash
# Builds and runs every test: the native build, the same tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer; then
# both shipped DLLs, installed into build/package: the x64 DLL under Wine and
# through our PE test loader, the ARM64 DLL through the loader under
# qemu-aarch64, and the release checks (reproducible rebuild, symbols,
# signing, the package's architecture selection); the Python and .NET
# bindings against the Linux library, and their packages, built once from
# both DLLs into build/dist.
# A step that fails shows its tool's own last lines and counts as one failure
# in the closing line, `tests: N passed, N failed, N skipped`.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

scripts/setup.sh native dll wine arm64 release bindings dotnet node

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

# What failed other than a test counts as one failed test.
count_failure() {
    failed+=("$1")
    failed_total=$((failed_total + 1))
}

#   step NAME COMMAND [ARG]...
# A step other than a test: quiet while it passes; when it fails, its tool's
# own last lines are shown (scripts/steps.sh) and it counts as one failure.
# Returns its status, for what depends on it (`|| true` where nothing does).
step() {
    local name=$1
    shift
    quietly "$@" && return 0
    count_failure "$name"
    return 1
}

check_format() {
    git ls-files -z '*.h' '*.cpp' '*.c' | xargs -0 clang-format --dry-run -Werror
}

echo "=== format ==="
step format check_format || true

echo "=== MervakLogLib.dll, x64 and ARM64 ==="
dlls_built=true
if step "MervakLogLib.dll build" scripts/build-dlls.sh build/package; then
    (cd build/package && find . -type f | sort | sed 's|^\./|  |')
else
    dlls_built=false
fi

# The wheels and .nupkg files, made once from both DLLs; the presets test
# them from build/dist.
if $dlls_built; then
    echo "=== wheels and .nupkg files ==="
    rm -rf build/dist
    if step "wheels and .nupkg build" bindings/package.sh build/package build/dist; then
        (cd build/dist && find . -type f | sort | sed 's|^\./|  |')
    else
        dlls_built=false
    fi
fi

not_run=()
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    # The shipped-* presets test the installed DLLs and what is made of them.
    if [[ $preset == shipped-* ]] && ! $dlls_built; then
        echo "not run: the DLLs, the wheels or the .nupkg files did not build"
        not_run+=("$preset")
        continue
    fi
    step "$preset configure" cmake --preset "$preset" || continue
    step "$preset build" cmake --build --preset "$preset" -j "$jobs" || continue
    junit=$results/$preset.xml
    ctest_status=0
    ctest --preset "$preset" -j "$jobs" --output-junit "$junit" || ctest_status=$?
    if ! counts=$(tally "$junit" 2>/dev/null); then
        count_failure "$preset ctest (no test results)"
        continue
    fi
    read -r passed failures skipped <<<"$counts"
    passed_total=$((passed_total + passed))
    failed_total=$((failed_total + failures))
    skipped_total=$((skipped_total + skipped))
    found=$((passed + failures + skipped))
    echo "$preset: $found tests: $passed passed, $failures failed, $skipped skipped"
    if [ "$failures" -ne 0 ]; then
        failed+=("$preset")
    elif [ "$ctest_status" -ne 0 ]; then
        # ctest failed where no test did: its own messages are above.
        count_failure "$preset ctest (exit $ctest_status)"
    fi
done

echo
if [ ${#not_run[@]} -ne 0 ]; then echo "not run: ${not_run[*]}"; fi
if [ ${#failed[@]} -ne 0 ]; then echo "FAILED in: ${failed[*]}"; fi
echo "tests: $passed_total passed, $failed_total failed, $skipped_total skipped"
[ ${#failed[@]} -eq 0 ]

#!/usr/bin/env bash
# The CMake section of docs/c-cpp.md as a new user follows it, in a new
# folder outside the checkout: its files written under their names and its
# commands run as the page gives them (tests/docs/page_project.py), the
# installed package's folder in place of the page's placeholder. MinGW GCC
# builds the host project, which copies the package's DLL beside the program
# and installs both. Each copy runs under Wine with no search path to the
# package, so it starts only on the DLL beside it (sample_host_check.sh: it
# exits 0 after its calls reached the DLL).
#   package_test.sh BUILD_DIR SOURCE_DIR PACKAGE_DIR
set -euo pipefail
build=$(realpath -e -- "$1") source=$(realpath -e -- "$2") package=$(realpath -e -- "$3")
work=$(mktemp -d /tmp/mervak-cmake-page.XXXXXX)
trap 'rm -rf -- "$work"' EXIT

python3 "$source/tests/docs/doc_blocks.py" extract "$source/docs/c-cpp.md" cmake-mingw-build >/dev/null ||
    { echo "FAIL: docs/c-cpp.md, section 'CMake': no block 'cmake-mingw-build' of its commands"; exit 1; }
project=$(cd "$source" && python3 tests/docs/page_project.py docs/c-cpp.md CMake "$work" \
    "<folder the package was unzipped into>=$package") || exit 1

unset WINEPATH
export MERVAK_WINEPREFIX=$build/wineprefix
for program in "$project/build/package_host.exe" "$project/dist/bin/package_host.exe"; do
    beside=$(dirname "$program")/MervakLogLib.dll
    cmp "$package/x64/bin/MervakLogLib.dll" "$beside" ||
        { echo "FAIL: docs/c-cpp.md, section 'CMake': $beside is not the package's x64 DLL"; exit 1; }
    "$source/tests/windows/sample_host_check.sh" "$program"
done

#!/usr/bin/env bash
# What pip installs from the wheels, as pip on each platform would choose:
# win_amd64 and win_arm64 each get their own wheel, holding the package's DLL
# of that architecture byte for byte; other platforms find nothing.
#   wheels_test.sh DIST_DIR PACKAGE_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: wheels_test.sh DIST_DIR PACKAGE_DIR" >&2
    exit 2
fi
dist=$(realpath -e -- "$1")
package=$(realpath -e -- "$2")
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-wheels.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1

pip_install() { # PLATFORM TARGET
    "$python" -m pip install --no-cache-dir --no-compile --platform "$1" --only-binary=:all: --no-index \
        --find-links "$dist" --target "$2" mervakloglib
}

failures=0
for pair in win_amd64:x64 win_arm64:arm64; do
    platform=${pair%%:*} arch=${pair#*:}
    if ! pip_install "$platform" "$work/$platform" >"$work/$platform.log" 2>&1; then
        cat "$work/$platform.log"
        echo "FAIL: pip found nothing to install for $platform"
        failures=$((failures + 1))
        continue
    fi
    wheel=$(sed -n 's/.*Processing .*\(mervakloglib-[^ ]*\.whl\).*/\1/p' "$work/$platform.log" | head -n 1)
    installed=$(sha256sum <"$work/$platform/mervakloglib/MervakLogLib.dll" | cut -d' ' -f1)
    expected=$(sha256sum <"$package/$arch/bin/MervakLogLib.dll" | cut -d' ' -f1)
    if [ "$wheel" != "mervakloglib-1.0.0-py3-none-$platform.whl" ]; then
        echo "FAIL: pip installed '$wheel' for $platform"
        failures=$((failures + 1))
    elif [ "$installed" != "$expected" ]; then
        echo "FAIL: the $platform wheel's DLL ($installed) is not the package's $arch DLL ($expected)"
        failures=$((failures + 1))
    else
        echo "$platform: $wheel, mervakloglib/MervakLogLib.dll = $arch/bin/MervakLogLib.dll ($installed)"
    fi
    files=$(cd "$work/$platform/mervakloglib" && find . -type f | sort | tr '\n' ' ')
    if [ "$files" != "./MervakLogLib.dll ./__init__.py " ]; then
        echo "FAIL: the $platform wheel installs mervakloglib/ with: $files"
        failures=$((failures + 1))
    fi
done

# No any-platform wheel: pip elsewhere must find nothing, not a Windows DLL.
for platform in linux_x86_64 manylinux2014_aarch64 macosx_11_0_arm64 win32; do
    if pip_install "$platform" "$work/$platform" >"$work/$platform.log" 2>&1; then
        echo "FAIL: pip installed something for $platform:"
        cat "$work/$platform.log"
        failures=$((failures + 1))
    elif grep -q "No matching distribution found for mervakloglib" "$work/$platform.log"; then
        echo "$platform: no matching distribution, as it should be"
    else
        cat "$work/$platform.log"
        echo "FAIL: pip failed for $platform, but not for want of a matching wheel"
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "wheels_test: $failures failure(s)"
    exit 1
fi
echo "wheels_test: each Windows platform gets its own wheel and DLL; others get none"

#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing; checks for
# the .NET SDK and Node.js, which are not Debian's.
# Usage: scripts/setup.sh [native|dll|wine|arm64|release|bench|bindings|dotnet|pwsh|node]...
#   pwsh: PowerShell 7, as a .NET tool (where Windows PowerShell is not used),
#   in MERVAK_TOOLS_DIR/powershell-VERSION (build/dotnet/tools by default),
#   run as MERVAK_TOOLS_DIR/pwsh.
set -euo pipefail

packages=()
dotnet_sdk=
pwsh_version=
node_major=
for part in "$@"; do
    case "$part" in
        # The native build on the stand-in, and its tests.
        # The viewer's fuzzer: clang 19 and its libFuzzer.
        native) packages+=(cmake ninja-build g++ libgtest-dev libbenchmark-dev clang-format git libspdlog-dev
                           clang-19 libclang-rt-19-dev) ;;
        # The DLLs: LLVM 19, by its versioned names, with MinGW-w64's Windows headers and libstdc++ headers.
        dll) packages+=(cmake ninja-build clang-19 lld-19 llvm-19 python3 g++-mingw-w64-x86-64-posix) ;;
        # The x64 DLL's tests and sample hosts under Wine: MinGW GCC hosts, and
        # an MSVC-style one built with clang and lld-link; the Go sample, cross-built with Debian's Go.
        wine) packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine64 clang-19 lld-19 llvm-19
                         libspdlog-dev golang-go) ;;
        # The ARM64 DLL's tests: aarch64 Linux programs under qemu.
        arm64) packages+=(g++-aarch64-linux-gnu qemu-user googletest) ;;
        # The release checks: symbols, signing.
        release) packages+=(llvm-19 python3 osslsigncode openssl git unzip) ;;
        bench) packages+=(libbenchmark-dev valgrind python3) ;;
        # The Python wheels: built with Debian's Python build tools, tested
        # with pytest, pip, mypy and twine; the handler under loguru and structlog.
        # The Java and Rust samples, with Debian's JNA, JDK and rustc.
        bindings) packages+=(python3 python3-build python3-setuptools python3-wheel python3-pip python3-pytest
                             python3-mypy twine python3-loguru python3-structlog libjna-java openjdk-17-jdk-headless
                             rustc) ;;
        # The NuGet packages and the PowerShell module: built, restored and
        # tested with the .NET 10 SDK (which installs PowerShell as a tool);
        # their layout checks use Python.
        dotnet) dotnet_sdk=10 packages+=(python3) ;;
        pwsh) dotnet_sdk=10 pwsh_version=7.6.9 ;;
        # The npm package: packed, installed and tested with Node.js 20 or later
        # and its npm; the registry serves the locked dependencies.
        node) node_major=20 ;;
        *) echo "setup.sh: unknown part '$part'" >&2; exit 2 ;;
    esac
done

if [ -n "$dotnet_sdk" ] && ! dotnet --list-sdks 2>/dev/null | grep -q "^$dotnet_sdk\."; then
    echo "setup.sh: the .NET $dotnet_sdk SDK is missing (no 'dotnet' on PATH, or none of its SDKs is $dotnet_sdk.x)." >&2
    echo "  Install it, e.g. the package dotnet-sdk-$dotnet_sdk.0 from Microsoft's package repository for Debian 12," >&2
    echo "  so that 'dotnet --list-sdks' lists a $dotnet_sdk.x SDK; then run this again." >&2
    exit 1
fi

if [ -n "$pwsh_version" ]; then
    tools=${MERVAK_TOOLS_DIR:-$(cd -- "$(dirname -- "$0")/.." && pwd)/build/dotnet/tools}
    if [ ! -x "$tools/powershell-$pwsh_version/pwsh" ]; then
        log=$(mktemp)
        dotnet tool install PowerShell --version "$pwsh_version" --tool-path "$tools/powershell-$pwsh_version" >"$log" 2>&1 ||
            { cat "$log" >&2; rm -f "$log"; echo "setup.sh: dotnet tool install PowerShell --version $pwsh_version failed" >&2; exit 1; }
        rm -f "$log"
    fi
    ln -sfn "powershell-$pwsh_version/pwsh" "$tools/pwsh"
fi

if [ -n "$node_major" ]; then
    found=$(node --version 2>/dev/null | sed -n 's/^v\([0-9]*\)\..*/\1/p')
    if [ -z "$found" ] || [ "$found" -lt "$node_major" ] || ! command -v npm >/dev/null; then
        echo "setup.sh: Node.js $node_major or later, with npm, is missing ('node --version' says '${found:-nothing}')." >&2
        echo "  Install it, e.g. the package nodejs from NodeSource's repository for Debian 12 (Debian's own is 18)," >&2
        echo "  so that 'node --version' says v$node_major or later; then run this again." >&2
        exit 1
    fi
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

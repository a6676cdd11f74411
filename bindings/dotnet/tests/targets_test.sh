#!/usr/bin/env bash
# The package's MSBuild targets, evaluated by Debian's xbuild on the package
# as Debian's nuget installs it from a folder feed: for a C++ project of
# platform x64 and ARM64 (header, import library, the DLL copied to the
# output) and for .NET Framework projects of each platform target (the DLL
# copied beside the program), each file checked against the installed
# package's; other platforms refused.
#   targets_test.sh NUPKG PACKAGE_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: targets_test.sh NUPKG PACKAGE_DIR" >&2
    exit 2
fi
nupkg=$(realpath -e -- "$1")
package=$(realpath -e -- "$2")
here=$(cd -- "$(dirname -- "$0")" && pwd)
for tool in nuget xbuild; do
    command -v "$tool" >/dev/null || { echo "targets_test: no $tool (scripts/setup.sh bindings installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-targets.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
mkdir -p "$work/feed" "$work/home"
cp -- "$nupkg" "$work/feed/"
# nuget keeps its settings and caches under HOME: a scratch one.
HOME=$work/home nuget install MervakLogLib -Version 1.0.0 -Source "$work/feed" -OutputDirectory "$work/packages" \
    -NonInteractive >"$work/nuget.log" 2>&1 || { cat "$work/nuget.log"; echo "FAIL: nuget cannot install the package"; exit 1; }
root=$work/packages/MervakLogLib.1.0.0

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The file a shown path names, as a path of this machine.
shown() { # LOG KEY
    sed -n "s/^[[:space:]]*probe: $2=//p" "$1" | tr '\\' / | head -n 1
}
same() { # WHAT SHOWN_PATH EXPECTED_FILE
    if [ -z "$2" ] || [ ! -f "$2" ]; then
        fail "$1 names no file: '$2'"
    elif ! cmp -s "$2" "$3"; then
        fail "$1 is not ${3#"$package/"}: $2"
    else
        echo "  $1: $(realpath --relative-to="$root" "$2") = ${3#"$package/"}"
    fi
}
xbuild_probe() { # LOG PROJECT PROPERTY...
    local log=$1 project=$2
    shift 2
    xbuild /nologo /v:minimal /p:PackageRoot="$root" "$@" /t:'Probe;Build' "$here/$project" >"$log" 2>&1
}

for pair in x64:x64 ARM64:arm64; do
    platform=${pair%%:*} arch=${pair#*:}
    echo "C++ project, Platform=$platform:"
    log=$work/native-$platform.log out=$work/out-native-$platform
    if ! xbuild_probe "$log" probe-native.proj /p:Platform="$platform" /p:OutDir="$out/"; then
        cat "$log"
        fail "the native targets failed for Platform=$platform"
        continue
    fi
    same "include folder's header" "$(shown "$log" include)MervakLogLib.h" "$package/include/MervakLogLib.h"
    same "import library" "$(shown "$log" implib)" "$package/$arch/lib/MervakLogLib.lib"
    same "DLL" "$(shown "$log" dll)" "$package/$arch/bin/MervakLogLib.dll"
    same "DLL copied to the output" "$out/MervakLogLib.dll" "$package/$arch/bin/MervakLogLib.dll"
done

for pair in :x64 AnyCPU:x64 x64:x64 ARM64:arm64; do
    target=${pair%%:*} arch=${pair#*:}
    echo ".NET Framework project, PlatformTarget='$target':"
    log=$work/netfx-$target.log
    if ! xbuild_probe "$log" probe-netfx.proj /p:TargetFrameworkIdentifier=.NETFramework /p:PlatformTarget="$target"; then
        cat "$log"
        fail "the .NET Framework targets failed for PlatformTarget='$target'"
        continue
    fi
    copy=$(shown "$log" copy)
    if [ "${copy#*|}" != "MervakLogLib.dll|PreserveNewest" ]; then
        fail "the DLL is not copied as MervakLogLib.dll beside the program: '$copy'"
    fi
    same "DLL copied beside the program" "${copy%%|*}" "$package/$arch/bin/MervakLogLib.dll"
    if grep -q "warning" "$log"; then fail "a warning for PlatformTarget='$target':"; cat "$log"; fi
done

# Refusals and warnings: what no 64-bit DLL can serve.
expect_message() { # WHAT PATTERN EXPECTED_STATUS PROJECT PROPERTY...
    local what=$1 pattern=$2 status=$3 project=$4 log=$work/message.log result=0
    shift 4
    xbuild_probe "$log" "$project" "$@" || result=$?
    if [ "$status" = fails ] && [ "$result" -eq 0 ]; then
        fail "$what: the build went on"
    elif [ "$status" = builds ] && [ "$result" -ne 0 ]; then
        fail "$what: the build failed"
    elif ! grep -q "$pattern" "$log"; then
        fail "$what: no message '$pattern'"
        cat "$log"
    else
        echo "$what: $(grep -o "$pattern.*" "$log" | head -n 1)"
    fi
}
expect_message "C++ project, Platform=Win32" "error : MervakLogLib is built for x64 and ARM64" fails \
    probe-native.proj /p:Platform=Win32 /p:OutDir="$work/out-win32/"
[ ! -e "$work/out-win32/MervakLogLib.dll" ] || fail "a DLL was copied for Win32"
expect_message ".NET Framework project, PlatformTarget=x86" "error : MervakLogLib is built for x64 and ARM64" fails \
    probe-netfx.proj /p:TargetFrameworkIdentifier=.NETFramework /p:PlatformTarget=x86
expect_message ".NET Framework project, AnyCPU preferring 32 bits" "warning : MervakLogLib: Prefer32Bit" builds \
    probe-netfx.proj /p:TargetFrameworkIdentifier=.NETFramework /p:PlatformTarget=AnyCPU /p:Prefer32Bit=true

# A .NET (Core) project takes its DLL from runtimes/, not from these targets.
log=$work/netcore.log
if ! xbuild_probe "$log" probe-netfx.proj /p:TargetFrameworkIdentifier=.NETCoreApp /p:PlatformTarget=x64; then
    cat "$log"
    fail "the .NET Framework targets fail a .NET project"
elif [ -n "$(shown "$log" copy)" ]; then
    fail "the .NET Framework targets copy a DLL into a .NET project: $(shown "$log" copy)"
else
    echo ".NET project: nothing copied by the .NET Framework targets"
fi

if [ "$failures" -ne 0 ]; then
    echo "targets_test: $failures failure(s)"
    exit 1
fi
echo "targets_test: both targets files name the package's own files for every platform they serve"

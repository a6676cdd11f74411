#!/usr/bin/env bash
# The package's MSBuild side, as the SDK builds projects on the packages of
# FEED, each DLL checked against the installed package's (PACKAGE_DIR):
#   - an SDK-style net48 program, per platform case: the DLL of its
#     architecture beside it, copied once and recorded in FileWrites; both,
#     in x64\ and arm64\, for AnyCPU with PreferNativeArm64; a build that
#     fails, naming PlatformTarget, for a program that runs 32-bit;
#   - dotnet publish of a net10.0 program for win-x64 and win-arm64; its
#     build for win-x86 and win-arm, and for the versioned win10-x86 and
#     win7-x86 that the runtime identifier graph still knows, refused
#     (MERVAK001, naming the runtime identifier), for linux-x64 warned of
#     (MERVAK002), with none untouched; for win-arm with an app host,
#     refused by the SDK itself (NETSDK1083);
#   - a C++ project evaluated against build/native for x64 and ARM64.
#   targets_test.sh FEED PACKAGE_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: targets_test.sh FEED PACKAGE_DIR" >&2
    exit 2
fi
FEED=$(realpath -e -- "$1")
package=$(realpath -e -- "$2")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/test-env.sh"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
same() { # WHAT FILE EXPECTED_FILE
    if [ ! -f "$2" ]; then
        fail "$1: no ${2#"$WORK/"}"
    elif ! cmp -s "$2" "$3"; then
        fail "$1: ${2#"$WORK/"} is not ${3#"$package/"}"
    fi
}
dll_of() { echo "$package/$1/bin/MervakLogLib.dll"; }
# Each copy of the DLL that a build makes, or skips as up to date (the
# detailed log shows both).
copy_lines() { grep -E '(Copying file from|Did not copy from file) "[^"]*MervakLogLib\.dll" to (file )?"' "$1" || true; }

# case|properties|what the program gets: x64, arm64, both, or refused.
# Off Windows the SDK infers no runtime identifier for a .NET Framework
# program; on Windows it infers win-x86, and keeps it (PlatformTarget x86)
# when a package brings x86 native assets: the win-x86 case.
cases=(
    "no-platform-target||x64"
    "anycpu|-p:PlatformTarget=AnyCPU|x64"
    "x64|-p:PlatformTarget=x64|x64"
    "arm64|-p:PlatformTarget=ARM64|arm64"
    "prefer-native-arm64|-p:PlatformTarget=AnyCPU -p:PreferNativeArm64=true|both"
    "rid-win-x64|-p:RuntimeIdentifier=win-x64|x64"
    "rid-win-arm64|-p:RuntimeIdentifier=win-arm64|arm64"
    "x86|-p:PlatformTarget=x86|refused"
    "rid-win-x86|-p:RuntimeIdentifier=win-x86|refused"
    "prefer-32-bit|-p:Prefer32Bit=true|refused"
    "anycpu-prefer-32-bit|-p:PlatformTarget=AnyCPU -p:Prefer32Bit=true|refused"
)
# Each case in a copy of its own, all at once: each restores for its own
# runtime identifier.
for entry in "${cases[@]}"; do
    IFS='|' read -r name properties _ <<<"$entry"
    dir=$WORK/netfx/$name
    mkdir -p "$dir"
    cp -R -- "$here/sdk/Directory.Build.props" "$here/sdk/NetFramework" "$dir/"
    # shellcheck disable=SC2086 # the properties are words
    (if dotnet build "${dotnet_options[@]}" -v:d "$dir/NetFramework/NetFramework.csproj" -p:OutDir="$dir/out/" \
        $properties >"$dir/build.log" 2>&1; then echo 0; else echo 1; fi >"$dir/status") &
done
wait

for entry in "${cases[@]}"; do
    IFS='|' read -r name properties expected <<<"$entry"
    dir=$WORK/netfx/$name out=$WORK/netfx/$name/out
    echo "net48 program, $name (${properties:-no properties}): $expected"
    status=$(cat "$dir/status")
    if [ "$expected" = refused ]; then
        if [ "$status" -eq 0 ]; then
            fail "$name: the build went on"
        elif ! grep -q 'error MERVAK001: .*32-bit process.*Set <PlatformTarget>x64</PlatformTarget> or <PlatformTarget>ARM64</PlatformTarget>' "$dir/build.log"; then
            fail "$name: not refused for running 32-bit:"$'\n'"$(grep -E ': (error|warning) ' "$dir/build.log" | sort -u)"
        else
            echo "  $(grep -o 'error MERVAK001: [^[]*' "$dir/build.log" | head -n 1)"
        fi
        [ -z "$(find "$out" -name MervakLogLib.dll 2>/dev/null)" ] || fail "$name: a DLL was copied"
        continue
    fi
    if [ "$status" -ne 0 ]; then
        fail "$name: the build failed:"$'\n'"$(grep -E ': (error|warning) ' "$dir/build.log" | sort -u)"
        continue
    fi
    grep -q ': warning ' "$dir/build.log" && fail "$name: warnings:"$'\n'"$(grep ': warning ' "$dir/build.log" | sort -u)"
    filewrites=$(cat "$dir"/NetFramework/obj/Debug/net48/*/NetFramework.csproj.FileListAbsolute.txt \
        "$dir"/NetFramework/obj/Debug/net48/NetFramework.csproj.FileListAbsolute.txt 2>/dev/null || true)
    case $expected in
        both) placed=("x64/MervakLogLib.dll:x64" "arm64/MervakLogLib.dll:arm64") ;;
        *) placed=("MervakLogLib.dll:$expected") ;;
    esac
    for pair in "${placed[@]}"; do
        file=${pair%%:*} arch=${pair#*:}
        same "$name" "$out/$file" "$(dll_of "$arch")"
        grep -qxF "$out/$file" <<<"$filewrites" || fail "$name: $file is not in the build's FileWrites"
    done
    [ "$(find "$out" -name MervakLogLib.dll | wc -l)" -eq ${#placed[@]} ] ||
        fail "$name: DLLs in the output: $(cd "$out" && find . -name MervakLogLib.dll | tr '\n' ' ')"
    [ "$(copy_lines "$dir/build.log" | wc -l)" -eq ${#placed[@]} ] ||
        fail "$name: $(copy_lines "$dir/build.log" | wc -l) copies of MervakLogLib.dll for ${#placed[@]} file(s):"$'\n'"$(copy_lines "$dir/build.log")"
    same "$name: the binding" "$out/MervakLogLib.Net.dll" "$WORK/packages/mervakloglib/1.0.0/lib/net462/MervakLogLib.Net.dll"
done

# .NET takes the DLL of the runtime identifier from runtimes/. No apphost:
# only the framework-dependent assets are needed, for either architecture.
cp -R -- "$here/sdk/Directory.Build.props" "$here/sdk/Publish" "$WORK/"
for pair in win-x64:x64 win-arm64:arm64; do
    rid=${pair%%:*} arch=${pair#*:} out=$WORK/publish-${pair%%:*}
    echo "net10.0 program, dotnet publish -r $rid: the $arch DLL"
    if ! dotnet publish "${dotnet_options[@]}" "$WORK/Publish/Publish.csproj" -r "$rid" --self-contained false \
        -p:UseAppHost=false -o "$out" >"$WORK/publish-$rid.log" 2>&1; then
        fail "publish -r $rid failed:"$'\n'"$(grep -E 'error|warning' "$WORK/publish-$rid.log" | sort -u)"
        continue
    fi
    same "publish -r $rid" "$out/MervakLogLib.dll" "$(dll_of "$arch")"
    [ "$(find "$out" -name MervakLogLib.dll | wc -l)" -eq 1 ] || fail "publish -r $rid: more than one MervakLogLib.dll"
done

# A net10.0 program for other runtime identifiers: rid|command|outcome
# (refused, warned, or clean, all without an app host; or refused by the SDK
# itself, for a runtime identifier it does not know, as a program with its
# default app host is)|properties, each in a copy of its own. The versioned
# identifiers need the SDK's full graph (UseRidGraph).
net_cases=(
    "win-x86|publish|refused|"
    "win-arm|build|refused|"
    "win-arm|build|refused by the SDK|"
    "win10-x86|build|refused|-p:UseRidGraph=true"
    "win7-x86|build|refused|-p:UseRidGraph=true"
    "linux-x64|build|warned|"
    "|build|clean|"
)
for entry in "${net_cases[@]}"; do
    IFS='|' read -r rid command outcome properties <<<"$entry"
    dir=$WORK/net-${rid:-no-rid}-${outcome// /-} out=$dir/out
    echo "net10.0 program, dotnet $command ${rid:+-r $rid}: $outcome"
    mkdir -p "$dir" && cp -R -- "$here/sdk/Directory.Build.props" "$here/sdk/Publish" "$dir/"
    status=0 no_apphost=(--self-contained false -p:UseAppHost=false)
    [ "$outcome" != "refused by the SDK" ] || no_apphost=()
    # shellcheck disable=SC2086 # the properties are words
    dotnet "$command" "${dotnet_options[@]}" "$dir/Publish/Publish.csproj" ${rid:+-r "$rid"} "${no_apphost[@]}" \
        $properties -o "$out" >"$dir/build.log" 2>&1 || status=$?
    messages=$(grep -E ': (error|warning) ' "$dir/build.log" | sort -u || true)
    case $outcome in
        refused)
            [ "$status" -ne 0 ] || fail "$rid: the $command went on"
            grep -q "error MERVAK001: MervakLogLib: this program is built for the runtime identifier $rid, a 32-bit process" \
                "$dir/build.log" || fail "$rid: not refused with MERVAK001:"$'\n'"$messages"
            [ -z "$(find "$out" -name 'MervakLogLib*.dll' 2>/dev/null)" ] || fail "$rid: the $command left assemblies or DLLs"
            ;;
        "refused by the SDK")
            [ "$status" -ne 0 ] || fail "$rid: the $command with an app host went on"
            grep -q "error NETSDK1083: The specified RuntimeIdentifier '$rid' is not recognized" "$dir/build.log" ||
                fail "$rid: with an app host, not refused by the SDK with NETSDK1083:"$'\n'"$messages"
            ;;
        warned)
            [ "$status" -eq 0 ] || fail "$rid: the build failed:"$'\n'"$messages"
            grep -q "warning MERVAK002: MervakLogLib: this program is built for the runtime identifier $rid, where" \
                "$dir/build.log" || fail "$rid: no MERVAK002:"$'\n'"$messages"
            ;;
        clean)
            [ "$status" -eq 0 ] && [ -z "$messages" ] || fail "no runtime identifier: (exit $status)"$'\n'"$messages"
            same "no runtime identifier: x64" "$out/runtimes/win-x64/native/MervakLogLib.dll" "$(dll_of x64)"
            same "no runtime identifier: arm64" "$out/runtimes/win-arm64/native/MervakLogLib.dll" "$(dll_of arm64)"
            ;;
    esac
done

# The C++ targets, from the package as restored above.
root=$WORK/packages/mervakloglib/1.0.0
cp -R -- "$here/sdk/Native" "$WORK/"
shown() { sed -n "s/^[[:space:]]*probe: $2=//p" "$1" | head -n 1; }
for pair in x64:x64 ARM64:arm64; do
    platform=${pair%%:*} arch=${pair#*:} out=$WORK/native-$platform
    echo "C++ project, Platform=$platform: header, import library, DLL"
    log=$WORK/native-$platform.log
    if ! dotnet msbuild "${dotnet_options[@]}" "$WORK/Native/Native.proj" -p:PackageRoot="$root" \
        -p:Platform="$platform" -p:OutDir="$out/" >"$log" 2>&1; then
        fail "the C++ targets failed for Platform=$platform:"$'\n'"$(cat "$log")"
        continue
    fi
    include=$(shown "$log" include) link=$(shown "$log" link)
    same "include folder, Platform=$platform" "$(tr '\\' / <<<"${include%%;*}")MervakLogLib.h" "$package/include/MervakLogLib.h"
    same "import library, Platform=$platform" "$(tr '\\' / <<<"${link%%;*}")" "$package/$arch/lib/MervakLogLib.lib"
    same "DLL copied, Platform=$platform" "$out/MervakLogLib.dll" "$(dll_of "$arch")"
    grep -q "probe: filewrites=.*$out/MervakLogLib.dll" "$log" || fail "Platform=$platform: the DLL is not in FileWrites"
done
echo "C++ project, Platform=Win32: refused"
if dotnet msbuild "${dotnet_options[@]}" "$WORK/Native/Native.proj" -p:PackageRoot="$root" -p:Platform=Win32 \
    -p:OutDir="$WORK/native-Win32/" >"$WORK/native-Win32.log" 2>&1; then
    fail "Platform=Win32: the build went on"
elif ! grep -q "error : MervakLogLib is built for x64 and ARM64" "$WORK/native-Win32.log"; then
    fail "Platform=Win32: no refusal:"$'\n'"$(cat "$WORK/native-Win32.log")"
fi
[ ! -e "$WORK/native-Win32/MervakLogLib.dll" ] || fail "Platform=Win32: a DLL was copied"

if [ "$failures" -ne 0 ]; then
    echo "targets_test: $failures failure(s)"
    exit 1
fi
echo "targets_test: every .NET Framework, publish and C++ case got its own DLLs"

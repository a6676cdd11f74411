#!/usr/bin/env bash
# The header as hosts that are not MinGW programs meet it:
#   msvc_host_test.sh header SOURCE_DIR
#       compiles it as freestanding C (no C library, only the compiler's own
#       headers), for Windows x64 and ARM64 and for Linux;
#   msvc_host_test.sh vectorcall SOURCE_DIR PACKAGE_DIR WORK_DIR
#       builds a C host MSVC-style (clang in cl mode, lld-link) with /Gv,
#       against the package's MSVC import library, and runs it under Wine.
set -euo pipefail
mode=$1 source=$2
clang=clang-19
resources=$("$clang" -print-resource-dir)

case "$mode" in
header)
    probe=$(mktemp --suffix=.c)
    trap 'rm -f "$probe"' EXIT
    printf '#include "MervakLogLib.h"\nint main(void) { TraceLoggerWriteA(0, TRACELOGGER_INFO); return 0; }\n' >"$probe"
    for target in x86_64-pc-windows-msvc aarch64-pc-windows-msvc x86_64-w64-windows-gnu x86_64-linux-gnu; do
        for standard in c99 c11 c17; do
            "$clang" --target="$target" -std="$standard" -ffreestanding -nostdinc -isystem "$resources/include" \
                -I"$source/include" -Wall -Wextra -Wpedantic -Werror -fsyntax-only "$probe"
        done
        echo "header compiles as freestanding C for $target"
    done
    ;;
vectorcall)
    package=$3 work=$4
    rm -rf "$work" && mkdir -p "$work"
    printf 'LIBRARY KERNEL32.dll\nEXPORTS\n    ExitProcess\n    GetModuleHandleA\n    GetProcAddress\n    GetStdHandle\n    WriteFile\n' \
        >"$work/kernel32.def"
    llvm-dlltool-19 -m i386:x86-64 -d "$work/kernel32.def" -l "$work/kernel32.lib"
    # /Gv: __vectorcall is the default; /GS-: no C runtime to hold a cookie.
    "$clang" --driver-mode=cl --target=x86_64-pc-windows-msvc /nologo /X /Gv /GS- /O2 /W4 /WX \
        /clang:-ffreestanding -imsvc "$resources/include" -I"$source/include" \
        /c /Fo"$work/msvc_host.obj" -- "$source/tests/windows/msvc_host.c"
    lld-link-19 /nologo /entry:HostMain /subsystem:console /nodefaultlib /out:"$work/msvc_host.exe" \
        "$work/msvc_host.obj" "$package/x64/lib/MervakLogLib.lib" "$work/kernel32.lib"
    export WINEPATH="Z:$package/x64/bin"
    source "$source/tests/windows/wine_run.sh"
    wine_run 0 "$work/out" "$work/err" "$source/cmake/wine.sh" "$work/msvc_host.exe"
    output=$(cat "$work/out")
    cat "$work/err" >&2
    echo "$output"
    [ "$wine_status" -eq 0 ] && [ "$output" = "vectorcall host: 4 calls returned" ]
    ;;
*)
    echo "usage: msvc_host_test.sh header SOURCE_DIR | vectorcall SOURCE_DIR PACKAGE_DIR WORK_DIR" >&2
    exit 2
    ;;
esac

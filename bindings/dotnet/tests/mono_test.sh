#!/usr/bin/env bash
# The C# binding as the package ships it (contentFiles/.../TraceLogger.cs):
# compiled warning-free with warnings as errors, as internal and as public
# types with documentation; then compiled into the test program and run
# under Mono against the Linux library and the stand-in's session API.
#   mono_test.sh LINUX_LIBRARY STANDIN_LIBRARY
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: mono_test.sh LINUX_LIBRARY STANDIN_LIBRARY" >&2
    exit 2
fi
library=$(realpath -e -- "$1")
standin=$(realpath -e -- "$2")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source=$here/../contentFiles/cs/any/Mervak/TraceLogger.cs
for tool in mcs mono; do
    command -v "$tool" >/dev/null || { echo "mono_test: no $tool (scripts/setup.sh bindings installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-mono.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# mcs knows C# up to 7.2; the source uses nothing newer than C# 2.
for langversion in 7.2 Latest; do
    for visibility in internal public; do
        defines=() documentation=()
        if [ "$visibility" = public ]; then
            defines=(-define:MERVAKLOGLIB_PUBLIC)
            documentation=(-doc:"$work/TraceLogger.xml")
        fi
        echo "compiling TraceLogger.cs: C# $langversion, $visibility types"
        mcs -nologo -warnaserror+ -warn:4 -langversion:"$langversion" -target:library -out:"$work/binding.dll" \
            "${defines[@]}" "${documentation[@]}" "$source"
    done
done
if ! grep -q '<member name="M:Mervak.TraceLogger.Write(System.String,Mervak.LogType)">' "$work/TraceLogger.xml"; then
    echo "FAIL: the public TraceLogger.Write has no documentation" >&2
    exit 1
fi

mcs -nologo -warnaserror+ -warn:4 -langversion:7.2 -out:"$work/TraceLoggerTest.exe" "$source" "$here/TraceLoggerTest.cs"
# Test-only: the DllImport names resolve to the Linux libraries.
cat >"$work/TraceLoggerTest.exe.config" <<CONFIG
<configuration>
  <dllmap dll="MervakLogLib" target="$library" />
  <dllmap dll="mervak_standin" target="$standin" />
</configuration>
CONFIG
mono "$work/TraceLoggerTest.exe"

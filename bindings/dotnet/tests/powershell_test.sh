#!/usr/bin/env bash
# The PowerShell module as users get it: PowerShell 7 (the dotnet tool,
# installed into TOOLS_DIR once by scripts/setup.sh pwsh) runs
# docs/powershell.md's install steps in a copy of FEED laid out as a release
# (the module in powershell/), in a folder whose name has a space, as Windows
# users' folders often do. The module then
# writes through the Linux library (LIBRARY_DIR, by LD_LIBRARY_PATH) what a
# stand-in session then holds, and shows its help; the installed module
# carries both of PACKAGE_DIR's DLLs. Without the library on the search path,
# the module reports once that it cannot load, and goes quiet.
#   powershell_test.sh FEED TOOLS_DIR LIBRARY_DIR PACKAGE_DIR
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: powershell_test.sh FEED TOOLS_DIR LIBRARY_DIR PACKAGE_DIR" >&2
    exit 2
fi
FEED=$(realpath -e -- "$1")
mkdir -p -- "$2"
tools=$(realpath -e -- "$2")
libraries=$(realpath -e -- "$3")
package=$(realpath -e -- "$4")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/test-env.sh"

root=$(cd -- "$here/../../.." && pwd)
MERVAK_TOOLS_DIR=$tools "$root/scripts/setup.sh" pwsh
pwsh=$tools/pwsh
/usr/bin/python3 "$root/tests/docs/doc_blocks.py" extract "$root/docs/powershell.md" powershell-install \
    >"$WORK/install.ps1"
mkdir -p "$WORK/home" "$WORK/MervakLogLib 1.0.0"
cp -R -- "$FEED/." "$WORK/MervakLogLib 1.0.0/"
# PowerShell keeps its modules and repositories under HOME: a scratch one.
#   run_pwsh ENV_SETTING SCRIPT ARG...: SCRIPT with env's ENV_SETTING too.
run_pwsh() {
    env "$1" HOME="$WORK/home" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_CACHE_HOME= POWERSHELL_TELEMETRY_OPTOUT=1 \
        POWERSHELL_UPDATECHECK=Off "$pwsh" -NoProfile -NonInteractive -File "${@:2}"
}
run_pwsh LD_LIBRARY_PATH="$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$here/powershell/module_test.ps1" \
    "$WORK/MervakLogLib 1.0.0" "$WORK/install.ps1" "$here/sdk/Tests/StandinSession.cs" "$root/samples/powershell/hello.ps1" |
    tee "$WORK/pwsh.log"
run_pwsh --unset=LD_LIBRARY_PATH "$here/powershell/unavailable_test.ps1"

module=$(sed -n 's/^module: //p' "$WORK/pwsh.log")
for arch in x64 arm64; do
    cmp -s "$module/$arch/MervakLogLib.dll" "$package/$arch/bin/MervakLogLib.dll" ||
        { echo "FAIL: the installed module's $arch/MervakLogLib.dll is not the package's"; exit 1; }
done
echo "ok - the installed module carries both DLLs: $(cd "$module" && find . -type f | sort | tr '\n' ' ')"

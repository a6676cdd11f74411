#!/usr/bin/env bash
# Builds the Python wheels and the NuGet package from an installed package
# that holds both DLLs (scripts/build-dlls.sh, or the release's zips):
#   wheels/mervakloglib-1.0.0-py3-none-win_amd64.whl, ...-win_arm64.whl
#       setuptools' wheel backend through python3 -m build, offline; in a
#       folder of their own, which pip's --find-links can name without
#       taking other files for versions of the package;
#   MervakLogLib.1.0.0.nupkg, MervakLogLib.Extensions.Logging.1.0.0.nupkg,
#   powershell/Mervak.1.0.0.nupkg (the PowerShell module), MervakLogLib.Serilog.1.0.0.nupkg,
#   MervakLogLib.NLog.1.0.0.nupkg, MervakLogLib.log4net.1.0.0.nupkg
#       dotnet pack of bindings/dotnet/MervakLogLib.slnx, from a copy of the
#       sources, restoring into NUGET_PACKAGES (bindings/dotnet/dotnet-env.sh).
#       The module in a folder of its own: a PowerShell repository registered
#       on it offers the module alone, not the .NET packages as modules.
#   mervakloglib-1.0.0.tgz
#       npm pack of bindings/node, offline, with both DLLs in x64/ and arm64/.
# Each holds the package's DLLs byte for byte. The same inputs give the same
# bytes: every file time inside the archives is fixed, and file modes too.
#   bindings/package.sh PACKAGE_DIR OUT_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: bindings/package.sh PACKAGE_DIR OUT_DIR" >&2
    exit 2
fi
package=$(realpath -e -- "$1")
mkdir -p -- "$2"
out=$(realpath -e -- "$2")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/../scripts/steps.sh"
# Debian's Python, with Debian's build, setuptools and wheel: never another
# interpreter that PATH may put first.
python=/usr/bin/python3

# Not the build's time nor the caller's SOURCE_DATE_EPOCH: the same commit
# gives the same archives whenever and wherever it is built.
export SOURCE_DATE_EPOCH=946684800 # 2000-01-01 00:00:00 UTC
export PYTHONDONTWRITEBYTECODE=1
umask 022

# The release's version (CMakeLists.txt's MERVAK_RELEASE_VERSION), as the
# installed package's CMake files hold it; the packaging files must agree.
version=1.0.0
config=$package/lib/cmake/MervakLogLib/MervakLogLibConfigVersion.cmake
built=$(sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")$/\1/p' "$config" 2>/dev/null || true)
if [ "$built" != "$version" ] ||
    ! grep -qx "version = \"$version\"" "$here/python/pyproject.toml" ||
    ! grep -q "<Version>$version</Version>" "$here/dotnet/Directory.Build.props" ||
    ! grep -q "ModuleVersion *= '$version'" "$here/dotnet/src/Mervak.PowerShell/Mervak.psd1" ||
    ! grep -q "^  \"version\": \"$version\",$" "$here/node/package.json"; then
    echo "package.sh: the package is version '$built'; pyproject.toml, bindings/dotnet's Directory.Build.props, Mervak.psd1, bindings/node/package.json and this script must say so" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-bindings.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

for pair in x64:win_amd64 arm64:win_arm64; do
    arch=${pair%%:*} platform=${pair#*:}
    dll=$package/$arch/bin/MervakLogLib.dll
    [ -f "$dll" ] || { echo "package.sh: no $dll" >&2; exit 1; }
    stage=$work/python-$arch
    mkdir -p "$stage"
    cp -R -- "$here/python/pyproject.toml" "$here/python/setup.py" "$here/python/README.md" "$here/python/src" "$stage/"
    rm -rf -- "$stage/src/mervakloglib/__pycache__"
    cp -- "$package/share/doc/MervakLogLib/LICENSE" "$stage/LICENSE"
    cp -- "$dll" "$stage/src/mervakloglib/MervakLogLib.dll"
    # Modes as the archive records them, whatever the inputs' were.
    find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} +
    # A platform wheel (setup.py) tagged with the DLL's platform: py3-none-<platform>.
    quietly "$python" -m build --wheel --no-isolation --outdir "$work/wheels" \
        -C--build-option=--plat-name="$platform" "$stage" ||
        { echo "package.sh: the $platform wheel failed to build" >&2; exit 1; }
done
mkdir -p -- "$out/wheels"
for platform in win_amd64 win_arm64; do
    wheel=mervakloglib-$version-py3-none-$platform.whl
    [ -f "$work/wheels/$wheel" ] || { echo "package.sh: the build made no $wheel" >&2; ls "$work/wheels" >&2; exit 1; }
    cp -- "$work/wheels/$wheel" "$out/wheels/"
done

# The .NET packages, built from a copy laid out as the checkout is (the
# projects take the LICENSE from its root), so that no build output lands in
# the sources. Zip times come from DeterministicTimestamp (Directory.Build.props).
source "$here/dotnet/dotnet-env.sh"
stage=$work/dotnet-tree
mkdir -p "$stage/bindings"
cp -- "$here/../LICENSE" "$stage/"
cp -R -- "$here/dotnet" "$stage/bindings/"
rm -rf -- "$stage/bindings/dotnet/tests" "$stage"/bindings/dotnet/src/*/bin "$stage"/bindings/dotnet/src/*/obj
cp -R -- "$package" "$stage/native"
find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} +
# Each .nupkg and its folder under OUT_DIR.
nupkgs=("MervakLogLib.$version.nupkg" "MervakLogLib.Extensions.Logging.$version.nupkg" "powershell/Mervak.$version.nupkg"
    "MervakLogLib.Serilog.$version.nupkg" "MervakLogLib.NLog.$version.nupkg" "MervakLogLib.log4net.$version.nupkg")
# The SDK's scratch files (MSBuild's, NuGet's) go with this script's.
mkdir "$work/tmp"
TMPDIR=$work/tmp quietly dotnet pack "${dotnet_options[@]}" "$stage/bindings/dotnet/MervakLogLib.slnx" -c Release \
    -o "$work/nuget" -p:MervakPackageDir="$stage/native" || { echo "package.sh: dotnet pack failed" >&2; exit 1; }
for nupkg in "${nupkgs[@]}"; do
    made=$work/nuget/${nupkg##*/}
    [ -f "$made" ] || { echo "package.sh: dotnet pack made no ${nupkg##*/}" >&2; ls "$work/nuget" >&2; exit 1; }
    mkdir -p -- "$(dirname -- "$out/$nupkg")"
    cp -- "$made" "$out/$nupkg"
done
# The npm package, packed from a copy holding what its "files" name. npm
# dates every entry 1985-10-26 and fixes the modes itself.
stage=$work/node
mkdir -p "$stage/x64" "$stage/arm64"
(cd "$here/node" && cp -R -- package.json README.md index.js index.mjs index.d.ts winston.js winston.d.ts pino.js pino.d.ts \
    lib "$stage/")
cp -- "$package/share/doc/MervakLogLib/LICENSE" "$stage/LICENSE"
for arch in x64 arm64; do cp -- "$package/$arch/bin/MervakLogLib.dll" "$stage/$arch/"; done
find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} +
tarball=mervakloglib-$version.tgz
mkdir "$work/npm"
(cd "$stage" && quietly npm pack --offline --ignore-scripts --cache "$work/npm-cache" --pack-destination "$work/npm") ||
    { echo "package.sh: npm pack failed" >&2; exit 1; }
[ -f "$work/npm/$tarball" ] || { echo "package.sh: npm pack made no $tarball" >&2; ls "$work/npm" >&2; exit 1; }
cp -- "$work/npm/$tarball" "$out/"
(cd "$out" && ls -1 "$tarball" "wheels/mervakloglib-$version-py3-none-win_amd64.whl" "wheels/mervakloglib-$version-py3-none-win_arm64.whl" "${nupkgs[@]}")

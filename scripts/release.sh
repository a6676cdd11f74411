#!/usr/bin/env bash
# Makes a release: builds MervakLogLib.dll and mervak-watch.exe for x64 and
# ARM64, packages each
# with cpack (signed when MERVAK_SIGN_PFX is set), and leaves the four zips,
# the Python wheels (in dist/wheels/, for pip's --find-links), the five NuGet
# packages, the PowerShell module (in dist/powershell/, a folder that a
# PowerShell repository can be registered on) and the npm package made from the zips' DLLs
# (bindings/package.sh), and their SHA256SUMS in dist/.
# Usage: scripts/release.sh
#   To sign: MERVAK_SIGN_PFX=PFX, with the PFX's password in the file
#   MERVAK_SIGN_PASSWORD_FILE names (or in MERVAK_SIGN_PASSWORD), and
#   optionally MERVAK_SIGN_TIMESTAMP_URL=URL (see scripts/sign.sh).
set -euo pipefail

# The password reaches no build tool: it is taken out of the environment
# before anything runs, kept in this shell (unexported) until it is in a
# private temporary file, and only cpack, whose install step signs
# (cmake/Package.cmake), is told where that file is.
password=${MERVAK_SIGN_PASSWORD:-}
password_file=${MERVAK_SIGN_PASSWORD_FILE:-}
unset MERVAK_SIGN_PASSWORD MERVAK_SIGN_PASSWORD_FILE

fail() {
    echo "release.sh: $*" >&2
    exit 1
}

# Paths in the environment are the caller's, relative to where it stands;
# the install step that signs runs elsewhere. Checked before a build that
# would only fail at its end.
configure=()
if [ -n "${MERVAK_SIGN_PFX:-}" ]; then
    pfx=$(realpath -e -- "$MERVAK_SIGN_PFX" 2>/dev/null) || fail "MERVAK_SIGN_PFX names no file: '$MERVAK_SIGN_PFX'"
    if [ -n "$password_file" ]; then
        password_file=$(realpath -e -- "$password_file" 2>/dev/null) ||
            fail "MERVAK_SIGN_PASSWORD_FILE names no file: '$password_file'"
        password=
    elif [ -z "$password" ]; then
        fail "MERVAK_SIGN_PFX is set but no password is: set MERVAK_SIGN_PASSWORD_FILE (or MERVAK_SIGN_PASSWORD)"
    fi
    configure=(-DMERVAK_SIGN_PFX="$pfx" -DMERVAK_SIGN_TIMESTAMP_URL="${MERVAK_SIGN_TIMESTAMP_URL:-}")
else
    password= password_file=
fi

work= own_password_file=
cleanup() {
    if [ -n "$work" ]; then rm -rf -- "$work"; fi
    if [ -n "$own_password_file" ]; then rm -f -- "$own_password_file"; fi
    # Back to an unsigned configuration, whatever happened: an install from
    # these build trees must not go on signing, or failing for want of a
    # password, after the release.
    if [ ${#configure[@]} -ne 0 ]; then
        for preset in "${presets[@]}"; do
            cmake --preset "$preset" --fresh >/dev/null 2>&1 || true
        done
    fi
}
presets=(windows-x64 windows-arm64)
archs=(x64 arm64)

cd "$(dirname "$0")/.."
scripts/setup.sh dll release bindings dotnet node

# dist/ is this script's own output, not a change.
if [ -n "$(git status --porcelain -- . ':!dist' 2>/dev/null)" ]; then
    echo "WARNING: the working tree has uncommitted changes: this release cannot be rebuilt from a commit" >&2
fi
echo "Release of $(git describe --tags --always --dirty 2>/dev/null || echo "an unknown commit")"

trap cleanup EXIT
trap 'exit 1' HUP INT TERM
if [ -n "$password" ]; then
    own_password_file=$(umask 077 && mktemp "${TMPDIR:-/tmp}/mervak-sign-password.XXXXXX")
    password_file=$own_password_file
    printf '%s\n' "$password" >"$password_file"  # a shell builtin: no process sees it
    password=
fi
for preset in "${presets[@]}"; do
    echo "=== $preset ==="
    # --fresh: signing settings an earlier configure left in the cache must
    # not outlive the environment that gave them.
    cmake --preset "$preset" --fresh "${configure[@]}" >/dev/null
    cmake --build --preset "$preset"
    rm -rf "build/$preset/dist"
    if [ -n "$password_file" ]; then
        MERVAK_SIGN_PASSWORD_FILE=$password_file cpack --config "build/$preset/CPackConfig.cmake"
    else
        cpack --config "build/$preset/CPackConfig.cmake"
    fi
done

# The release's version, in three parts (CMakeLists.txt).
version=$(sed -n 's/^set(MERVAK_RELEASE_VERSION \([0-9]*\.[0-9]*\.[0-9]*\))$/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no MERVAK_RELEASE_VERSION in CMakeLists.txt"
rm -rf dist
mkdir dist
work=$(mktemp -d)
for index in "${!presets[@]}"; do
    preset=${presets[$index]} arch=${archs[$index]}
    library=MervakLogLib-$version-win-$arch.zip
    symbols=MervakLogLib-$version-win-$arch-symbols.zip
    for zip in "$library" "$symbols"; do
        [ -f "build/$preset/dist/$zip" ] || fail "cpack made no build/$preset/dist/$zip"
        cp -- "build/$preset/dist/$zip" dist/
    done
    # The zips hold what was just built: the DLL and the viewer as linked
    # (once their signatures are taken off, if signed), and their PDBs.
    for image in MervakLogLib.dll mervak-watch.exe; do
        unzip -p "dist/$library" "$arch/bin/$image" >"$work/$arch-$image"
        unzip -p "dist/$symbols" "$arch/bin/${image%.*}.pdb" >"$work/$arch-$image.pdb"
        if [ ${#configure[@]} -ne 0 ]; then
            osslsigncode remove-signature -in "$work/$arch-$image" -out "$work/$arch-unsigned-$image" >/dev/null ||
                fail "$image in dist/$library is not signed"
            mv -- "$work/$arch-unsigned-$image" "$work/$arch-$image"
        fi
        cmp -s "$work/$arch-$image" "build/$preset/bin/$image" ||
            fail "$image in dist/$library is not the one built in build/$preset"
        cmp -s "$work/$arch-$image.pdb" "build/$preset/bin/${image%.*}.pdb" ||
            fail "the PDB of $image in dist/$symbols is not the one built in build/$preset"
    done
done
# The wheels, the .nupkg files and the npm package hold the DLLs of the zips, signed or not.
mkdir "$work/package"
for arch in "${archs[@]}"; do
    unzip -q -o "dist/MervakLogLib-$version-win-$arch.zip" -d "$work/package"
done
bindings/package.sh "$work/package" dist >/dev/null
(cd dist && sha256sum -- *.zip wheels/*.whl *.nupkg powershell/*.nupkg *.tgz | LC_ALL=C sort -k 2 >SHA256SUMS)

echo
if [ ${#configure[@]} -ne 0 ]; then
    echo "Signed release ${version}, in dist/:"
else
    echo "Unsigned release ${version} (MERVAK_SIGN_PFX not set), in dist/:"
fi
sed 's/^/  /' dist/SHA256SUMS
for index in "${!presets[@]}"; do
    echo "  ${archs[$index]} DLL as built: $(sha256sum <"build/${presets[$index]}/bin/MervakLogLib.dll" | cut -d' ' -f1)"
    echo "  ${archs[$index]} viewer as built: $(sha256sum <"build/${presets[$index]}/bin/mervak-watch.exe" | cut -d' ' -f1)"
done

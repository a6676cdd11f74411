#!/usr/bin/env bash
# Builds both DLLs and both viewers from a copy of the checkout at another
# path (longer, deeper, with spaces), with another SOURCE_DATE_EPOCH and TZ
# and later than the package was built, installs them into a package folder
# as scripts/build-dlls.sh does, and checks that every file of the shipped
# package (DLLs, viewers, their PDBs, import libraries, CMake files, headers)
# comes out byte-identical: what anyone rebuilding a release from its tag
# must get. A signed shipped image is compared without its signature. The
# same for the Python wheels, the .nupkg files and the npm tarball, made in the copy from its
# own package, against DIST_DIR's, made from the shipped package (unless it
# is signed). Prints the SHA-256 of each.
#   reproducible_build_test.sh SOURCE_DIR PACKAGE_DIR DIST_DIR
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: reproducible_build_test.sh SOURCE_DIR PACKAGE_DIR DIST_DIR" >&2
    exit 2
fi
source=$(realpath -e -- "$1")
package=$(realpath -e -- "$2")
dist=$(realpath -e -- "$3")
here=$(cd -- "$(dirname -- "$0")" && pwd)
source "$here/../../scripts/steps.sh"
pe_image=$here/pe_image.py

work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-reproducible.XXXXXX")
cleanup() { rm -rf -- "$work"; }
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
case "$work/" in
    "$source/"*) echo "FAIL: the temporary folder $work is inside the checkout; set TMPDIR elsewhere" >&2; exit 1 ;;
esac

# The checkout's files as git sees them, tracked and untracked-not-ignored,
# from the working tree: what is about to be committed is what is tested.
# A tracked file deleted from the working tree is not there to copy.
git -C "$source" ls-files -z --cached --others --exclude-standard >"$work/listed" ||
    { echo "FAIL: $source is not a git checkout" >&2; exit 1; }
while IFS= read -r -d '' file; do
    if [ -e "$source/$file" ] || [ -L "$source/$file" ]; then
        printf '%s\0' "$file"
    fi
done <"$work/listed" >"$work/files"
[ -s "$work/files" ] || { echo "FAIL: git lists no files in $source" >&2; exit 1; }

# A checkout whose path differs from the package's build in length, depth
# and characters; the package's build is the other side of each comparison.
tree="$work/release build/of a deeper/MervakLogLib-checkout"
epoch=1700000000
zone=XST-13:45
presets=(windows-x64 windows-arm64)
archs=(x64 arm64)
# The images each <arch>/bin/ must hold, each with its PDB.
images=(MervakLogLib.dll mervak-watch.exe)

mkdir -p -- "$tree"
tar -C "$source" --null --no-recursion -T "$work/files" -cf - | tar -C "$tree" -xf -
in_tree() { (cd "$tree" && SOURCE_DATE_EPOCH="$epoch" TZ="$zone" "$@"); }
for preset in "${presets[@]}"; do
    echo "building $preset in $tree (SOURCE_DATE_EPOCH=$epoch, TZ=$zone)"
    quietly in_tree cmake --preset "$preset" && quietly in_tree cmake --build --preset "$preset" &&
        quietly in_tree cmake --install "build/$preset" --prefix package &&
        quietly in_tree cmake --install "build/$preset" --prefix package --component Symbols ||
        { echo "FAIL: building $preset in $tree failed" >&2; exit 1; }
done
quietly in_tree bindings/package.sh "$tree/package" "$tree/bindings-dist" ||
    { echo "FAIL: making the wheels, the .nupkg files and the npm package in $tree failed" >&2; exit 1; }
bindings=(wheels/mervakloglib-1.0.0-py3-none-win_amd64.whl wheels/mervakloglib-1.0.0-py3-none-win_arm64.whl
    MervakLogLib.1.0.0.nupkg MervakLogLib.Extensions.Logging.1.0.0.nupkg powershell/Mervak.1.0.0.nupkg
    MervakLogLib.Serilog.1.0.0.nupkg MervakLogLib.NLog.1.0.0.nupkg MervakLogLib.log4net.1.0.0.nupkg
    mervakloglib-1.0.0.tgz)
shipped_signed=no
for arch in "${archs[@]}"; do
    if [ -f "$package/$arch/bin/MervakLogLib.dll" ] &&
        [ "$(python3 "$pe_image" signed "$package/$arch/bin/MervakLogLib.dll")" = yes ]; then shipped_signed=yes; fi
done

failures=0
report() {
    local file=$1 rebuilt=$2 shipped=$3 hash_rebuilt hash_shipped
    hash_rebuilt=$(sha256sum <"$rebuilt" | cut -d' ' -f1)
    hash_shipped=$(sha256sum <"$shipped" | cut -d' ' -f1)
    if [ "$hash_rebuilt" = "$hash_shipped" ]; then
        printf '%s  %s  (the rebuild and the package)\n' "$hash_rebuilt" "$file"
        return
    fi
    failures=$((failures + 1))
    printf 'FAIL: %s differs:\n  %s  rebuild\n  %s  package\n' "$file" "$hash_rebuilt" "$hash_shipped"
    cmp -l "$rebuilt" "$shipped" >"$work/cmp" 2>&1 || true
    echo "  $(grep -c '^ *[0-9]' "$work/cmp") byte(s) differ"
    if [[ $file == *.dll || $file == *.exe ]]; then
        python3 "$pe_image" diff "$rebuilt" "$shipped" || true
    else
        echo "  first ones (offset from 1, octal bytes):"
        sed -n '1,10s/^/    /p' "$work/cmp"
    fi
}

# The same files on every side: nothing missing from a rebuild, nothing
# shipped that the build does not make.
listing() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
if ! diff <(listing "$package") <(listing "$tree/package") >"$work/listing"; then
    echo "FAIL: the package and the rebuild in $tree hold different files:"
    sed 's/^/  /' "$work/listing"
    failures=$((failures + 1))
fi
for arch in "${archs[@]}"; do
    for image in "${images[@]}"; do
        for file in "$arch/bin/$image" "$arch/bin/${image%.*}.pdb"; do
            [ -f "$package/$file" ] ||
                { echo "FAIL: no $package/$file (the package needs the Library and Symbols components)"; failures=$((failures + 1)); }
        done
    done
done

echo
while IFS= read -r file; do
    shipped=$package/$file
    [ -f "$tree/package/$file" ] || continue
    if [[ $file == *.dll || $file == *.exe ]] && [ "$(python3 "$pe_image" signed "$shipped")" = yes ]; then
        # What the build made is the image without its certificate table.
        unsigned=$work/unsigned-${file//\//-}
        osslsigncode remove-signature -in "$shipped" -out "$unsigned" >/dev/null
        echo "(the package's $file is signed: comparing it without its signature)"
        shipped=$unsigned
    fi
    report "$file" "$tree/package/$file" "$shipped"
done < <(listing "$package")

# The archives: each entry's name, time, mode and CRC (a tarball's: its
# size and SHA-256), where they differ.
zip_entries() {
    python3 -c 'import hashlib, sys, tarfile, zipfile
if sys.argv[1].endswith(".tgz"):
    with tarfile.open(sys.argv[1]) as tar:
        for i in tar.getmembers():
            data = tar.extractfile(i).read() if i.isfile() else b""
            print(i.name, i.mtime, oct(i.mode), i.uid, i.gid, i.size, hashlib.sha256(data).hexdigest())
else:
    for i in zipfile.ZipFile(sys.argv[1]).infolist():
        print(i.filename, i.date_time, oct(i.external_attr >> 16), "%08x" % i.CRC)' "$1"
}
for file in "${bindings[@]}"; do
    rebuilt=$tree/bindings-dist/$file
    if [ "$shipped_signed" = yes ]; then
        # The package's DLLs are signed, so its dist holds other bytes.
        printf '%s  dist/%s  (the rebuild; the package'"'"'s DLLs are signed)\n' \
            "$(sha256sum <"$rebuilt" | cut -d' ' -f1)" "$file"
        continue
    fi
    if [ ! -f "$dist/$file" ]; then
        failures=$((failures + 1))
        echo "FAIL: $dist holds no $file (bindings/package.sh $package $dist makes it)"
        continue
    fi
    if cmp -s "$rebuilt" "$dist/$file"; then
        printf '%s  dist/%s  (the rebuild and the package)\n' "$(sha256sum <"$rebuilt" | cut -d' ' -f1)" "$file"
        continue
    fi
    failures=$((failures + 1))
    echo "FAIL: dist/$file differs: entries that differ, rebuild (<) against the package's (>):"
    diff <(zip_entries "$rebuilt") <(zip_entries "$dist/$file") | sed -n '1,20s/^/    /p' || true
done

if [ "$failures" -ne 0 ]; then
    echo "reproducible_build_test: $failures file(s) not reproduced" >&2
    exit 1
fi
echo "reproducible_build_test: the whole package, both DLLs, both viewers and their PDBs too, the wheels, the .nupkg files and the npm package rebuilt to the byte from another checkout"

#!/usr/bin/env bash
# Makes releases with scripts/release.sh from a copy of the checkout, as a
# maintainer does: unsigned, and signed with a throwaway certificate, its
# password given in MERVAK_SIGN_PASSWORD and then in a file. Every build tool
# is wrapped to record its environment, and none may hold the password; the
# temporary file release.sh moves it into must be private (mode 600) while
# cpack signs and gone afterwards. On each release's dist/, the commands of
# docs/releases.md (unpacking both zips, verifying a download) must work as
# written, and each architecture's zips hold its DLL and viewer, signed or
# not as the release is, with their PDBs in the symbols zip alone;
# dist/powershell holds the PowerShell module alone. The unsigned release is
# the page's own: its tag step, in the copy made a Git repository, then its
# rebuild step (`git checkout v1.0.0`, release.sh); that release is then
# published as the page says to local targets: a folder feed, a PSResource
# repository on a folder (PowerShell from scripts/setup.sh pwsh), and
# twine's check of the wheels.
#   release_test.sh SOURCE_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: release_test.sh SOURCE_DIR" >&2
    exit 2
fi
source=$(realpath -e -- "$1")
here=$(cd -- "$(dirname -- "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-release.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trap 'exit 1' HUP INT TERM
case "$work/" in
    "$source/"*) echo "FAIL: the temporary folder $work is inside the checkout; set TMPDIR elsewhere" >&2; exit 1 ;;
esac

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

# The checkout's files as git sees them, from the working tree.
tree=$work/checkout
mkdir -p "$tree"
git -C "$source" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do if [ -e "$source/$file" ]; then printf '%s\0' "$file"; fi; done |
    tar -C "$source" --null --no-recursion -T - -cf - | tar -C "$tree" -xf -
# A repository of its own, one commit, for the page's tag and checkout.
export GIT_AUTHOR_NAME="MervakLogLib release test" GIT_AUTHOR_EMAIL=release-test@mervak.invalid
export GIT_COMMITTER_NAME=$GIT_AUTHOR_NAME GIT_COMMITTER_EMAIL=$GIT_AUTHOR_EMAIL
git -C "$tree" init -q -b main && git -C "$tree" add -A && git -C "$tree" commit -q -m "the checkout's files"

# The throwaway signer. The random token is what the leak checks look for.
token=$(openssl rand -hex 16)
password="-p $token \"it's\" \$HOME \\ ;x"
printf '%s\n' "$password" >"$work/password"
chmod 600 "$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MervakLogLib release test" \
    -keyout "$work/signer.key" -out "$work/signer.pem" -addext "extendedKeyUsage=codeSigning" \
    2>"$work/openssl.log" || { cat "$work/openssl.log" >&2; exit 1; }
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.pfx" \
    -passout "file:$work/password"

# Wrappers first on PATH: each writes its environment to a file of its own,
# and cpack also the mode of the password file it is told of, then runs the
# real tool. These are the tools the release runs, directly or through CMake.
wrapped=(cmake cpack ninja clang-19 clang++-19 llvm-windres-19 ld.lld lld-link python3 dotnet osslsigncode openssl git
    unzip sha256sum)
required=(cmake cpack ninja clang-19 python3 dotnet)
mkdir "$work/wrap" "$work/env"
for tool in "${wrapped[@]}"; do
    real=$(command -v "$tool") || continue
    {
        echo '#!/bin/bash'
        printf 'record=$(mktemp %q)\n' "$work/env/$tool.XXXXXX"
        echo 'cat "/proc/$$/environ" >"$record"'
        if [ "$tool" = cpack ]; then
            echo 'if [ -n "${MERVAK_SIGN_PASSWORD_FILE:-}" ]; then'
            printf '    stat -c "%%a %%n" -- "$MERVAK_SIGN_PASSWORD_FILE" >>%q\n' "$work/password-files"
            echo 'fi'
        fi
        printf 'exec %q "$@"\n' "$real"
    } >"$work/wrap/$tool"
    chmod +x "$work/wrap/$tool"
done

# release NAME VAR=VALUE...: release.sh in the copy (or, where the first
# variable is PAGE_BLOCK=BLOCK, that block of the page, run in the copy),
# with only the given signing variables, the wrappers on PATH and a private
# TMPDIR; its output in $work/NAME.out, its dist/ kept in $work/NAME.dist.
release() {
    local name=$1 status=0 command=("$tree/scripts/release.sh")
    shift
    if [[ ${1:-} == PAGE_BLOCK=* ]]; then
        command=(bash -euo pipefail "$page_blocks/${1#PAGE_BLOCK=}")
        shift
    fi
    rm -rf "$work/env"/* "$work/password-files" "$work/tmp"
    mkdir "$work/tmp"
    (cd "$tree" && env -u MERVAK_SIGN_PFX -u MERVAK_SIGN_PASSWORD -u MERVAK_SIGN_PASSWORD_FILE \
        -u MERVAK_SIGN_TIMESTAMP_URL PATH="$work/wrap:$PATH" TMPDIR="$work/tmp" "$@" "${command[@]}") \
        >"$work/$name.out" 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$work/$name.out"
        fail "$name: release.sh exited with status $status"
        return 1
    fi
    rm -rf "$work/$name.dist"
    cp -r "$tree/dist" "$work/$name.dist"
}

# The password in no build tool's environment, in no output, and no tool
# left unrecorded (else the check would hold for want of anything to read).
check_no_leak() {
    local name=$1 tool record runs
    for tool in "${required[@]}"; do
        runs=$(find "$work/env" -name "$tool.*" | wc -l)
        [ "$runs" -gt 0 ] || fail "$name: $tool never ran through its wrapper: the environment check saw nothing"
    done
    echo "$name: environments recorded: $(find "$work/env" -type f | sed 's|.*/||; s|\.[^.]*$||' | sort |
        uniq -c | awk '{printf "%s %s, ", $2, $1}')"
    for record in "$work/env"/*; do
        if grep -qaF -- "$token" "$record"; then
            fail "$name: the password is in the environment of $(basename -- "$record" | sed 's/\.[^.]*$//')"
        fi
        if tr '\0' '\n' <"$record" | grep -q '^MERVAK_SIGN_PASSWORD='; then
            fail "$name: MERVAK_SIGN_PASSWORD is set for $(basename -- "$record" | sed 's/\.[^.]*$//')"
        fi
    done
    if grep -qaF -- "$token" "$work/$name.out"; then fail "$name: release.sh printed the password"; fi
}

# The blocks of docs/releases.md that a user runs in a release's folder, as
# the page writes them: its unpacking of both zips and its "Verifying a
# download" commands (intact, rebuild, compare, signed compare).
page_blocks=$work/page-blocks
mkdir "$page_blocks"
for block in release-tag publish-nuget publish-powershell publish-wheels unpack-both verify-intact verify-rebuild \
    verify-compare verify-signed-compare; do
    python3 "$tree/tests/docs/doc_blocks.py" extract "$tree/docs/releases.md" "$block" >"$page_blocks/$block" ||
        { echo "FAIL: docs/releases.md has no block '$block': update this test with the page" >&2; exit 1; }
done
if ! grep -q '^scripts/release.sh' "$page_blocks/verify-rebuild"; then
    echo "FAIL: docs/releases.md's rebuild block does not run scripts/release.sh" >&2
    exit 1
fi

# run_block NAME BLOCK: one block of the page in a copy of NAME's dist/, as
# the user runs it there, with nothing on standard input to answer a
# prompt; its output in $work/NAME.block-BLOCK.
run_block() {
    local name=$1 block=$2 folder=$work/$1.verify-$2
    rm -rf "$folder"
    cp -r "$work/$name.dist" "$folder"
    if ! (cd "$folder" && bash -euo pipefail "$page_blocks/$block" </dev/null) \
        >"$work/$name.block-$block" 2>&1; then
        fail "$name: docs/releases.md's commands failed:"$'\n'"$(cat "$page_blocks/$block")"$'\n'"$(cat "$work/$name.block-$block")"
        return 1
    fi
}

# The hash release.sh printed of an image as built: built_hash NAME ARCH
# WHAT, WHAT being DLL or viewer.
built_hash() { sed -n "s/^  $2 $3 as built: \([0-9a-f]*\)$/\1/p" "$work/$1.out"; }

nupkgs=(MervakLogLib.1.0.0.nupkg MervakLogLib.Extensions.Logging.1.0.0.nupkg powershell/Mervak.1.0.0.nupkg
    MervakLogLib.Serilog.1.0.0.nupkg MervakLogLib.NLog.1.0.0.nupkg MervakLogLib.log4net.1.0.0.nupkg)
check_page_commands() {
    local name=$1 signed=$2 zip
    if run_block "$name" verify-intact; then
        # The four zips, the two wheels, the five .nupkg files, the module's and the npm package, each by name.
        for file in "$work/$name.dist"/*.zip "$work/$name.dist"/wheels/*.whl "${nupkgs[@]/#/$work/$name.dist/}" \
            "$work/$name.dist/mervakloglib-1.0.0.tgz"; do
            file=${file#"$work/$name.dist/"}
            grep -qxF "$file: OK" "$work/$name.block-verify-intact" || fail "$name: sha256sum -c SHA256SUMS did not check $file"
        done
        [ "$(grep -c ': OK$' "$work/$name.block-verify-intact")" -eq 13 ] ||
            fail "$name: SHA256SUMS does not list the thirteen files of a release"
    fi
    # Both zips into one folder, without a prompt: each architecture's images
    # are there, and what both zips hold is the same bytes, so that the
    # second overwrites nothing of the first's.
    if run_block "$name" unpack-both; then
        local unpacked=$work/$name.verify-unpack-both/MervakLogLib arch image member
        for arch in x64 arm64; do
            for image in MervakLogLib.dll mervak-watch.exe; do
                [ -f "$unpacked/$arch/bin/$image" ] || fail "$name: unpacking both zips left no $arch/bin/$image"
            done
        done
        while read -r member; do
            cmp -s <(unzip -p "$work/$name.dist"/MervakLogLib-*-win-x64.zip "$member") \
                <(unzip -p "$work/$name.dist"/MervakLogLib-*-win-arm64.zip "$member") ||
                fail "$name: both zips hold $member, with different bytes"
        done < <(comm -12 <(unzip -Z1 "$work/$name.dist"/MervakLogLib-*-win-x64.zip | grep -v '/$' | LC_ALL=C sort) \
            <(unzip -Z1 "$work/$name.dist"/MervakLogLib-*-win-arm64.zip | grep -v '/$' | LC_ALL=C sort))
    fi
    if [ "$signed" = no ]; then
        if run_block "$name" verify-compare; then
            [ "$(cut -d' ' -f1 "$work/$name.block-verify-compare" | tr '\n' ' ')" = "$(
                for what in DLL viewer; do printf '%s ' "$(built_hash "$name" x64 $what)" "$(built_hash "$name" arm64 $what)"; done
            )" ] ||
                fail "$name: the DLLs and viewers in the zips are not the ones built:"$'\n'"$(cat "$work/$name.block-verify-compare")"$'\n'"$(grep 'as built' "$work/$name.out")"
        fi
    elif run_block "$name" verify-signed-compare; then
        # osslsigncode says "Succeeded" first; sha256sum's line is the last.
        [ "$(tail -n 1 "$work/$name.block-verify-signed-compare" | cut -d' ' -f1)" = "$(built_hash "$name" x64 DLL)" ] ||
            fail "$name: the signed x64 DLL without its signature is not the one built:"$'\n'"$(cat "$work/$name.block-verify-signed-compare")"
    fi
}

# check_zips NAME SIGNED: each architecture's zip holds its DLL, its viewer
# and the recording profile, nothing of the other architecture and no PDB; its symbols zip the
# two PDBs and nothing else. Each image in the zip is the one built, and
# signed by the throwaway signer exactly when the release signs (verified,
# and the build's bytes once the signature is removed).
check_zips() {
    local name=$1 signed=$2 arch other zip symbols image what stray report
    for arch in x64 arm64; do
        other=$([ $arch = x64 ] && echo arm64 || echo x64)
        zip=$(find "$work/$name.dist" -maxdepth 1 -name "MervakLogLib-*-win-$arch.zip")
        symbols=${zip%.zip}-symbols.zip
        if [ -z "$zip" ] || [ ! -f "$symbols" ]; then
            fail "$name: no $arch zip and symbols zip in dist/: $(ls "$work/$name.dist")"
            continue
        fi
        stray=$(unzip -Z1 "$zip" | grep -E "^$other/|\.pdb$" || true)
        cmp -s <(unzip -p "$zip" capture/Mervak.wprp 2>/dev/null) "$source/capture/Mervak.wprp" ||
            fail "$name: ${zip##*/} does not hold capture/Mervak.wprp as the checkout has it"
        [ -z "$stray" ] || fail "$name: ${zip##*/} holds the other architecture's files or PDBs:"$'\n'"$stray"
        [ "$(unzip -Z1 "$symbols" | grep -v '/$' | LC_ALL=C sort)" = "$arch/bin/MervakLogLib.pdb"$'\n'"$arch/bin/mervak-watch.pdb" ] ||
            fail "$name: ${symbols##*/} does not hold exactly the two PDBs:"$'\n'"$(unzip -Z1 "$symbols")"
        for image in MervakLogLib.dll mervak-watch.exe; do
            what=$([ $image = mervak-watch.exe ] && echo viewer || echo DLL)
            rm -f "$work/zipped" "$work/zipped.unsigned"
            if ! unzip -p "$zip" "$arch/bin/$image" >"$work/zipped" 2>/dev/null; then
                fail "$name: ${zip##*/} does not hold $arch/bin/$image"
                continue
            fi
            if [ "$signed" = yes ]; then
                report=$(osslsigncode verify -in "$work/zipped" -CAfile "$work/signer.pem" 2>&1) || true
                grep -q '^Signature verification: ok' <<<"$report" ||
                    fail "$name: $arch/bin/$image in ${zip##*/} is not signed and verified:"$'\n'"$report"
                osslsigncode remove-signature -in "$work/zipped" -out "$work/zipped.unsigned" >/dev/null 2>&1 ||
                    { fail "$name: cannot remove the signature of $arch/bin/$image in ${zip##*/}"; continue; }
            else
                [ "$(python3 "$here/pe_image.py" signed "$work/zipped")" = no ] ||
                    fail "$name: $arch/bin/$image is signed in an unsigned release"
                cp -- "$work/zipped" "$work/zipped.unsigned"
            fi
            [ "$(sha256sum <"$work/zipped.unsigned" | cut -d' ' -f1)" = "$(built_hash "$name" $arch $what)" ] ||
                fail "$name: $arch/bin/$image in ${zip##*/} is not the $what built"
        done
    done
}

# publish NAME: the page's publishing blocks on a copy of NAME's dist/, to
# local targets, and each file read back from its target.
publish() {
    local name=$1 folder=$work/$1.publish nupkg pwsh script
    rm -rf "$folder" "$work/feed" "$work/psrepository" "$work/pshome"
    cp -r "$work/$name.dist" "$folder"
    mkdir "$work/feed" "$work/psrepository" "$work/pshome"
    # in_dist BLOCK COMMAND...: the page's BLOCK, its placeholders replaced, run by COMMAND in the folder.
    in_dist() {
        local block=$1 text
        shift
        text=$(sed -e "s|<NuGet feed>|$work/feed|g; s|<PowerShell repository>|MervakLocal|g" \
            -e 's|<API key>|none-for-a-folder|g' "$page_blocks/$block")
        printf '%s\n' "$text" >"$work/$block.run"
        echo "--- docs/releases.md, block $block:"
        sed 's/^/    /' "$work/$block.run"
        if ! (cd "$folder" && "$@" "$work/$block.run") >"$work/$block.out" 2>&1 </dev/null; then
            fail "$name: docs/releases.md's block $block failed:"$'\n'"$(cat "$work/$block.out")"
            return 1
        fi
        sed 's/\x1b\[[0-9;]*m//g; s/^/    /' "$work/$block.out"
    }
    if in_dist publish-nuget env DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 bash -euo pipefail; then
        for nupkg in "${nupkgs[@]}"; do
            [[ $nupkg == powershell/* ]] && continue
            cmp -s "$work/feed/$nupkg" "$folder/$nupkg" || fail "$name: the folder feed does not hold $nupkg as made"
        done
        [ "$(ls "$work/feed" | wc -l)" -eq 5 ] || fail "$name: the folder feed holds more than the five .NET packages: $(ls "$work/feed")"
    fi
    MERVAK_TOOLS_DIR=$source/build/dotnet/tools "$source/scripts/setup.sh" pwsh || { fail "$name: no PowerShell"; return; }
    pwsh=$source/build/dotnet/tools/pwsh
    script=$work/publish-powershell.ps1
    {
        echo '$ErrorActionPreference = "Stop"'
        printf 'Register-PSResourceRepository -Name MervakLocal -Uri "%s" -Trusted\n' "$work/psrepository"
        echo '& (Join-Path $PSScriptRoot publish-powershell.run.ps1)'
        echo '"found: Mervak " + (Find-PSResource -Name Mervak -Repository MervakLocal).Version'
    } >"$script"
    run_pwsh() {
        cp -- "$2" "$work/publish-powershell.run.ps1"
        env HOME="$work/pshome" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_CACHE_HOME= POWERSHELL_TELEMETRY_OPTOUT=1 \
            POWERSHELL_UPDATECHECK=Off "$pwsh" -NoProfile -NonInteractive -File "$script"
    }
    if in_dist publish-powershell run_pwsh unused; then
        grep -qx "found: Mervak 1.0.0" "$work/publish-powershell.out" ||
            fail "$name: the PSResource repository does not offer Mervak 1.0.0"
        cmp -s "$work/psrepository/Mervak.1.0.0.nupkg" "$folder/powershell/Mervak.1.0.0.nupkg" ||
            fail "$name: the PSResource repository does not hold the module as made"
    fi
    # The wheels, as an index checks them before an upload.
    in_dist publish-wheels bash -euo pipefail || true
}

step "unsigned release, from the page's tag"
if ! (cd "$tree" && bash -euo pipefail "$page_blocks/release-tag") >"$work/tag.out" 2>&1; then
    fail "docs/releases.md's block release-tag failed:"$'\n'"$(cat "$work/tag.out")"
elif release unsigned PAGE_BLOCK=verify-rebuild; then
    grep -q '^Unsigned release ' "$work/unsigned.out" || fail "unsigned: release.sh did not say it made an unsigned release"
    grep -qx 'Release of v1.0.0' "$work/unsigned.out" ||
        fail "unsigned: the page's rebuild block did not build the tag v1.0.0:"$'\n'"$(grep '^Release of' "$work/unsigned.out")"
    ! grep -q '^WARNING' "$work/unsigned.out" || fail "unsigned: $(grep '^WARNING' "$work/unsigned.out")"
    check_page_commands unsigned no
    check_zips unsigned no
    publish unsigned
    # A PowerShell repository registered on dist/powershell offers what the
    # folder holds: the module, and no .NET package taken for one.
    [ "$(ls -A "$work/unsigned.dist/powershell")" = Mervak.1.0.0.nupkg ] ||
        fail "unsigned: dist/powershell holds more than the module: $(ls -A "$work/unsigned.dist/powershell")"
fi

step "signed release, password in MERVAK_SIGN_PASSWORD"
if release environment MERVAK_SIGN_PFX="$work/signer.pfx" MERVAK_SIGN_PASSWORD="$password"; then
    grep -q '^Signed release ' "$work/environment.out" || fail "environment: release.sh did not say it signed"
    check_no_leak environment
    # cpack, once per architecture, told of one private file under TMPDIR.
    if [ "$(wc -l <"$work/password-files" 2>/dev/null || echo 0)" -ne 2 ]; then
        fail "environment: cpack was not told of a password file twice"
    fi
    touch "$work/password-files"
    while read -r mode path; do
        [ "$mode" = 600 ] || fail "environment: the password file $path had mode $mode, not 600"
        case "$path" in "$work/tmp/"*) ;; *) fail "environment: the password file $path is not under TMPDIR" ;; esac
        [ ! -e "$path" ] || fail "environment: the password file $path is still there"
    done <"$work/password-files"
    [ -z "$(ls -A "$work/tmp")" ] || fail "environment: release.sh left $(ls -A "$work/tmp") in TMPDIR"
    check_page_commands environment yes
    check_zips environment yes
fi

step "signed release, password in MERVAK_SIGN_PASSWORD_FILE"
if release file MERVAK_SIGN_PFX="$work/signer.pfx" MERVAK_SIGN_PASSWORD_FILE="$work/password"; then
    check_no_leak file
    [ "$(sort -u "$work/password-files")" = "600 $work/password" ] ||
        fail "file: cpack was not told of the given password file alone: $(cat "$work/password-files")"
    check_zips file yes
    [ "$(cat "$work/password")" = "$password" ] || fail "file: the given password file was changed or removed"
fi

echo
if [ "$failures" -ne 0 ]; then
    echo "release_test: $failures check(s) failed" >&2
    exit 1
fi
echo "release_test: three releases made; the password reached no build tool; docs/releases.md's commands work"

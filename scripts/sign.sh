#!/usr/bin/env bash
# Authenticode-signs PE files in place (SHA-256), with osslsigncode.
# Usage: scripts/sign.sh --pfx PFX [--timestamp URL] FILE...
#   The PFX's password: the file MERVAK_SIGN_PASSWORD_FILE names, or else
#   MERVAK_SIGN_PASSWORD. An empty --timestamp means no timestamp.
# The password reaches osslsigncode on its standard input only: never argv,
# which any process can read, nor the environment of what this runs.
set -euo pipefail

usage() {
    echo "usage: sign.sh --pfx PFX [--timestamp URL] FILE..." >&2
    exit 2
}
fail() {
    echo "sign.sh: $*" >&2
    exit 1
}

pfx= timestamp=
while [ $# -gt 0 ]; do
    case "$1" in
        --pfx) [ $# -ge 2 ] || usage; pfx=$2; shift 2 ;;
        --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
        --) shift; break ;;
        -*) echo "sign.sh: unknown option '$1'" >&2; usage ;;
        *) break ;;
    esac
done
[ -n "$pfx" ] || usage
[ $# -gt 0 ] || usage

[ -f "$pfx" ] || fail "no PFX file at '$pfx'"
[ -r "$pfx" ] || fail "cannot read the PFX '$pfx'"
pfx=$(realpath -e -- "$pfx")
# Passed as an argument to osslsigncode: anything but a URL could be taken
# for one of its options.
if [ -n "$timestamp" ] && [[ ! "$timestamp" =~ ^https?://[^[:space:]]+$ ]]; then
    fail "the timestamp server must be an http:// or https:// URL, not '$timestamp'"
fi

password_file= password=
if [ -n "${MERVAK_SIGN_PASSWORD_FILE:-}" ]; then
    password_file=$MERVAK_SIGN_PASSWORD_FILE
    [ -f "$password_file" ] && [ -r "$password_file" ] ||
        fail "MERVAK_SIGN_PASSWORD_FILE names no readable file: '$password_file'"
    [ -s "$password_file" ] || fail "the password file '$password_file' is empty"
elif [ -n "${MERVAK_SIGN_PASSWORD:-}" ]; then
    password=$MERVAK_SIGN_PASSWORD
else
    fail "no password for the PFX: set MERVAK_SIGN_PASSWORD_FILE to a file holding it, or MERVAK_SIGN_PASSWORD"
fi
# Kept in this shell only: no child inherits it.
unset MERVAK_SIGN_PASSWORD

for file in "$@"; do
    [ -f "$file" ] || fail "no file to sign at '$file'"
done

work= signer=
cleanup() { if [ -n "$work" ]; then rm -rf -- "$work"; fi; }
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# osslsigncode reads the password from its standard input ("-readpass -").
run_sign() {
    if [ -n "$password_file" ]; then
        osslsigncode sign "$@" <"$password_file"
    else
        osslsigncode sign "$@" <<<"$password"
    fi
}

# The check that the signature is there and covers the file's bytes as
# they now are: the digest it holds equals the one computed from the file,
# and a timestamp is there if one was asked for. Whether its certificate
# chains to a trusted root is for the machine that loads the file to
# decide (a self-signed or private CA's chain is not known here), so the
# certificates the signature carries are the only ones trusted, and no
# revocation list is fetched.
check_signed() {
    local signed=$1 report current calculated
    osslsigncode extract-signature -pem -in "$signed" -out "$work/signature.pem" >/dev/null ||
        fail "no signature found in '$signed' after signing"
    openssl pkcs7 -in "$work/signature.pem" -print_certs -out "$work/signers.pem" ||
        fail "cannot read the certificates of the signature in '$signed'"
    report=$(osslsigncode verify -in "$signed" -CAfile "$work/signers.pem" -TSA-CAfile "$work/signers.pem" \
        -ignore-crl 2>&1) || true
    current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report")
    calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report")
    if [ -z "$current" ] || [ "$current" != "$calculated" ]; then
        printf '%s\n' "$report" >&2
        fail "the signature in '$signed' does not match the file's digest"
    fi
    grep -q '^Message digest algorithm *: SHA256[[:space:]]*$' <<<"$report" ||
        fail "the signature in '$signed' is not a SHA-256 one"
    if [ -n "$timestamp" ] && ! grep -q 'Timestamp time:' <<<"$report"; then
        fail "the signature in '$signed' has no timestamp"
    fi
    signer=$(sed -n '/^Signer.s certificate:/,/Subject:/s/^[[:space:]]*Subject: *//p' <<<"$report" | head -n 1)
}

for file in "$@"; do
    # The signed copy is written beside the file, so that moving it over
    # the original is a rename on one file system, done only on success.
    target=$(realpath -e -- "$file")
    work=$(mktemp -d "$(dirname -- "$target")/.sign.XXXXXX")
    signed=$work/$(basename -- "$target")
    options=(-pkcs12 "$pfx" -readpass - -h sha256)
    if [ -n "$timestamp" ]; then
        options+=(-ts "$timestamp")
    fi
    # osslsigncode prints "Succeeded" on success: one line per file is ours.
    run_sign "${options[@]}" -in "$target" -out "$signed" >/dev/null || fail "signing '$file' failed"
    check_signed "$signed"
    chmod --reference="$target" -- "$signed"
    mv -f -- "$signed" "$target"
    rm -rf -- "$work"
    work=
    if [ -n "$timestamp" ]; then
        echo "signed $file (SHA-256, timestamped by $timestamp, signer $signer)"
    else
        echo "signed $file (SHA-256, no timestamp, signer $signer)"
    fi
done

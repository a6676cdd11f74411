#!/usr/bin/env bash
# Signs copies of both shipped DLLs and both viewers with scripts/sign.sh and a throwaway
# self-signed code-signing certificate, with the password given each way
# sign.sh takes it, and with a timestamp from a time-stamp server of our own
# on the loopback interface; checks the signatures, what signing changed in
# the files, that the password reached no command line, environment or
# output, and that sign.sh refuses what it must and then leaves the file as
# it was.
#   signing_test.sh PACKAGE_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: signing_test.sh PACKAGE_DIR" >&2
    exit 2
fi
package=$(realpath -e -- "$1")
here=$(cd -- "$(dirname -- "$0")" && pwd)
sign=$here/../../scripts/sign.sh
pe_image=$here/pe_image.py
for tool in osslsigncode openssl python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh release)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-signing.XXXXXX")
tsa_pid=
cleanup() {
    if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; wait "$tsa_pid" 2>/dev/null || true; fi
    rm -rf -- "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
step() { echo "--- $*"; }

archs=(x64 arm64)
# The images a release signs, in each <arch>/bin/.
images=(MervakLogLib.dll mervak-watch.exe)
for arch in "${archs[@]}"; do
    mkdir -p "$work/unsigned/$arch"
    for image in "${images[@]}"; do
        shipped=$package/$arch/bin/$image
        [ -f "$shipped" ] || { echo "FAIL: no $shipped" >&2; exit 1; }
        if [ "$(python3 "$pe_image" signed "$shipped")" != no ]; then
            echo "FAIL: $shipped is already signed; this test signs the unsigned build" >&2
            exit 1
        fi
        cp -- "$shipped" "$work/unsigned/$arch/$image"
    done
done

# --- The throwaway signer, and a password with what a careless script would
# split, expand or take for an option. The random token is what the leak
# checks look for: it is in no other string of this test.
step "throwaway certificate"
token=$(openssl rand -hex 16)
password="-p $token \"it's\" \$HOME \\ ;x"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MervakLogLib signing test" \
    -keyout "$work/signer.key" -out "$work/signer.pem" \
    -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" 2>"$work/openssl.log" ||
    { cat "$work/openssl.log" >&2; exit 1; }
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.pfx" \
    -passout "file:$work/password"

# --- A time-stamp server: its own CA, and a certificate for time-stamping.
mkdir "$work/tsa"
(
    cd "$work/tsa"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=MervakLogLib test TSA root" \
        -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign" 2>>../openssl.log
    openssl req -newkey rsa:2048 -nodes -subj "/CN=MervakLogLib test TSA" -keyout tsa.key -out tsa.csr \
        2>>../openssl.log
    printf 'extendedKeyUsage=critical,timeStamping\nkeyUsage=critical,digitalSignature\n' >tsa.ext
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tsa.ext \
        -out tsa.pem 2>>../openssl.log
    echo 01 >serial
    # Relative paths: the server runs here, and no path of ours is parsed
    # by openssl's configuration syntax.
    cat >tsa.cnf <<'EOF'
[ tsa ]
default_tsa = test_tsa
[ test_tsa ]
serial = serial
crypto_device = builtin
signer_cert = tsa.pem
certs = ca.pem
signer_key = tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
) || { cat "$work/openssl.log" >&2; exit 1; }
(cd "$work/tsa" && exec python3 "$here/local_tsa.py" tsa.cnf port 600) 2>"$work/tsa.log" &
tsa_pid=$!
for _ in $(seq 100); do
    [ -f "$work/tsa/port" ] && break
    sleep 0.1
done
[ -f "$work/tsa/port" ] || { cat "$work/tsa.log" >&2; echo "FAIL: the time-stamp server did not start" >&2; exit 1; }
tsa_url="http://127.0.0.1:$(cat "$work/tsa/port")/"

# --- Wrappers first on PATH: each records its argv and its environment,
# then runs the real tool. osslsigncode is the one that takes the password;
# openssl is the other tool sign.sh runs that could.
mkdir "$work/wrap"
export MERVAK_TEST_ARGV_LOG=$work/argv.log MERVAK_TEST_ENV_LOG=$work/env.log
: >"$MERVAK_TEST_ARGV_LOG"
: >"$MERVAK_TEST_ENV_LOG"
for tool in osslsigncode openssl; do
    {
        echo '#!/usr/bin/env bash'
        echo 'printf "%s\0" "$0" "$@" >>"$MERVAK_TEST_ARGV_LOG"; printf "\n" >>"$MERVAK_TEST_ARGV_LOG"'
        echo 'cat "/proc/$$/environ" >>"$MERVAK_TEST_ENV_LOG"; printf "\n" >>"$MERVAK_TEST_ENV_LOG"'
        printf 'exec %q "$@"\n' "$(command -v "$tool")"
    } >"$work/wrap/$tool"
    chmod +x "$work/wrap/$tool"
done
wrapped_path=$work/wrap:$PATH
outputs=()

# run_sign NAME VAR=VALUE... -- SIGN_ARGS...: sign.sh with only the given
# password variables, the wrappers on PATH and no proxy between it and the
# loopback server; its output kept in $work/NAME.out.
run_sign() {
    local name=$1 assignments=()
    shift
    while [ "$1" != -- ]; do assignments+=("$1"); shift; done
    shift
    outputs+=("$work/$name.out")
    env -u MERVAK_SIGN_PASSWORD -u MERVAK_SIGN_PASSWORD_FILE \
        -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
        PATH="$wrapped_path" "${assignments[@]}" "$sign" "$@" >"$work/$name.out" 2>&1
}

# check_signed NAME TIMESTAMPED: the images in $work/NAME, signed by sign.sh.
check_signed() {
    local name=$1 timestamped=$2 arch image
    for arch in "${archs[@]}"; do
        for image in "${images[@]}"; do
            check_signed_image "$name/$arch/$image" "$timestamped" "$work/$name/$arch/$image" \
                "$work/unsigned/$arch/$image" "$name.out"
        done
        if [ "$(ls -A "$work/$name/$arch" | LC_ALL=C sort)" != "$(printf '%s\n' "${images[@]}" | LC_ALL=C sort)" ]; then
            fail "$name/$arch: sign.sh left files beside the images: $(ls -A "$work/$name/$arch")"
        fi
    done
}

# check_signed_image WHAT TIMESTAMPED SIGNED UNSIGNED OUTPUT: SIGNED is
# UNSIGNED as sign.sh signs it, and OUTPUT (in $work) says so.
check_signed_image() {
    local what=$1 timestamped=$2 signed=$3 unsigned=$4 output=$5 report
    grep -qxF "signed $signed $(
        if [ "$timestamped" = yes ]; then echo "(SHA-256, timestamped by $tsa_url,"; else echo "(SHA-256, no timestamp,"; fi
    ) signer /CN=MervakLogLib signing test)" "$work/$output" ||
        fail "$what: sign.sh printed no line for $signed"
    # Trusting the throwaway certificate alone: it is the signer.
    if ! report=$(osslsigncode verify -in "$signed" -CAfile "$work/signer.pem" -TSA-CAfile "$work/tsa/ca.pem" 2>&1); then
        fail "$what: osslsigncode verify failed:"$'\n'"$report"
        return
    fi
    grep -q '^Message digest algorithm *: SHA256' <<<"$report" || fail "$what: not a SHA-256 signature"
    grep -q '^Signature verification: ok' <<<"$report" || fail "$what: signature not verified"
    if [ "$timestamped" = yes ]; then
        grep -q '^Timestamp Server Signature verification: ok' <<<"$report" ||
            fail "$what: no verified timestamp:"$'\n'"$report"
    else
        grep -q '^Timestamp is not available' <<<"$report" || fail "$what: a timestamp nobody asked for"
    fi
    # What signing changed (see pe_image.py signed-diff): the optional
    # header's CheckSum, recomputed over the signed file; the Certificate
    # Table entry of the data directory (index 4, whose "RVA" is a file
    # offset), from (0, 0) to the table's offset and size; and the table
    # itself, one WIN_CERTIFICATE (revision 2.0, PKCS#7 signed data)
    # appended at the file's 8-aligned end. No other byte changes.
    if ! report=$(python3 "$pe_image" signed-diff "$unsigned" "$signed"); then
        fail "$what: signing changed more than the certificate table:"$'\n'"$report"
    else
        echo "$what: $report"
    fi
    # remove-signature drops the table, zeroes the entry and recomputes
    # the CheckSum: the unsigned file again, to the byte, because the
    # build wrote that same checksum (cmake/pe_checksum.py).
    rm -f "$work/restored"
    if ! osslsigncode remove-signature -in "$signed" -out "$work/restored" >/dev/null 2>&1; then
        fail "$what: osslsigncode remove-signature failed"
    elif ! cmp -s "$work/restored" "$unsigned"; then
        fail "$what: remove-signature does not give back the unsigned image:"$'\n'"$(
            python3 "$pe_image" diff "$unsigned" "$work/restored")"
    fi
    [ "$(stat -c %a "$signed")" = "$(stat -c %a "$unsigned")" ] || fail "$what: signing changed the file's mode"
}

# sign_copies NAME VAR=VALUE... -- SIGN_ARGS...: fresh copies of the
# images of both architectures, signed together; 0 if sign.sh succeeded.
sign_copies() {
    local name=$1 arch image files=()
    for arch in "${archs[@]}"; do
        mkdir -p "$work/$name/$arch"
        for image in "${images[@]}"; do
            cp -p -- "$work/unsigned/$arch/$image" "$work/$name/$arch/$image"
            files+=("$work/$name/$arch/$image")
        done
    done
    if ! run_sign "$@" "${files[@]}"; then
        fail "$name: sign.sh failed:"$'\n'"$(cat "$work/$name.out")"
        return 1
    fi
}

step "password from MERVAK_SIGN_PASSWORD_FILE, empty --timestamp (as the install step passes it)"
if sign_copies file MERVAK_SIGN_PASSWORD_FILE="$work/password" -- --pfx "$work/signer.pfx" --timestamp ""; then
    check_signed file no
fi
step "password from MERVAK_SIGN_PASSWORD, no --timestamp"
if sign_copies environment MERVAK_SIGN_PASSWORD="$password" -- --pfx "$work/signer.pfx"; then
    check_signed environment no
fi
step "timestamped by $tsa_url"
if sign_copies timestamped MERVAK_SIGN_PASSWORD="$password" -- --pfx "$work/signer.pfx" --timestamp "$tsa_url"; then
    check_signed timestamped yes
fi
step "signing a signed file again replaces its signature"
if run_sign again MERVAK_SIGN_PASSWORD_FILE="$work/password" -- --pfx "$work/signer.pfx" \
    "$work/file/x64/MervakLogLib.dll"; then
    python3 "$pe_image" signed-diff "$work/unsigned/x64/MervakLogLib.dll" "$work/file/x64/MervakLogLib.dll" >/dev/null ||
        fail "again: the re-signed DLL is not the unsigned one with one certificate table"
    [ "$(osslsigncode verify -in "$work/file/x64/MervakLogLib.dll" -CAfile "$work/signer.pem" 2>&1 |
        grep -c '^Signature Index:')" = 1 ] || fail "again: the re-signed DLL does not hold exactly one signature"
else
    fail "again: sign.sh failed:"$'\n'"$(cat "$work/again.out")"
fi

# --- The cases sign.sh must refuse: each exits non-zero with its message
# and leaves the DLL byte for byte as it was, with nothing beside it.
dead_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
refuses() {
    local description=$1 pattern=$2 target=$work/refused/MervakLogLib.dll status
    shift 2
    step "refuses: $description"
    rm -rf "$work/refused"
    mkdir "$work/refused"
    cp -p -- "$work/unsigned/x64/MervakLogLib.dll" "$target"
    status=0
    run_sign "refused-${#outputs[@]}" "$@" "$target" || status=$?
    if [ "$status" -eq 0 ]; then
        fail "$description: sign.sh succeeded"
    elif ! grep -qE -- "$pattern" "${outputs[-1]}"; then
        fail "$description: sign.sh's message does not say /$pattern/:"$'\n'"$(cat "${outputs[-1]}")"
    fi
    cmp -s "$target" "$work/unsigned/x64/MervakLogLib.dll" || fail "$description: the DLL was changed"
    [ "$(ls -A "$work/refused")" = MervakLogLib.dll ] || fail "$description: left $(ls -A "$work/refused")"
}
pfx=$work/signer.pfx
refuses "no password" "no password" -- --pfx "$pfx"
refuses "an empty MERVAK_SIGN_PASSWORD" "no password" MERVAK_SIGN_PASSWORD= -- --pfx "$pfx"
refuses "a missing password file" "MERVAK_SIGN_PASSWORD_FILE names no readable file" \
    MERVAK_SIGN_PASSWORD_FILE="$work/absent-password" MERVAK_SIGN_PASSWORD="$password" -- --pfx "$pfx"
refuses "a missing PFX" "no PFX file at" MERVAK_SIGN_PASSWORD="$password" -- --pfx "$work/absent.pfx"
refuses "no --pfx" "usage:" MERVAK_SIGN_PASSWORD="$password" --
refuses "a missing file among those to sign" "no file to sign at" MERVAK_SIGN_PASSWORD="$password" -- \
    --pfx "$pfx" "$work/refused/absent.dll"
refuses "the wrong password" "signing .* failed" MERVAK_SIGN_PASSWORD="wrong-$token" -- --pfx "$pfx"
refuses "a timestamp that is not a URL" "must be an http:// or https:// URL" MERVAK_SIGN_PASSWORD="$password" -- \
    --pfx "$pfx" --timestamp "-p"
refuses "an unreachable time-stamp server" "signing .* failed" MERVAK_SIGN_PASSWORD="$password" -- \
    --pfx "$pfx" --timestamp "http://127.0.0.1:$dead_port/"

# --- Where the password must never be. The wrappers must have run, or the
# argv check would hold for want of anything to look at.
step "the password reached no command line, environment or output"
grep -qaF -- '-readpass' "$MERVAK_TEST_ARGV_LOG" ||
    fail "the osslsigncode wrapper recorded no signing call: the argv check saw nothing"
for log in "$MERVAK_TEST_ARGV_LOG" "$MERVAK_TEST_ENV_LOG" "${outputs[@]}"; do
    # The wrong password of one refusal case holds the token too: a
    # failing signature must not show it either.
    if grep -qaF -- "$token" "$log"; then
        fail "the password appears in $(basename -- "$log")"
    fi
done

echo
if [ "$failures" -ne 0 ]; then
    echo "signing_test: $failures check(s) failed" >&2
    exit 1
fi
echo "signing_test: sign.sh signed both DLLs and both viewers each way, and refused what it must"

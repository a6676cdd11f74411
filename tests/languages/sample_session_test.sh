#!/usr/bin/env bash
# A sample of docs/other-languages.md, built with Debian's tools against the
# Linux library and run with the session printer preloaded (a stand-in
# session open at level 0 for the program's whole run): the session must
# receive the sample's three messages, non-BMP text whole.
#   sample_session_test.sh java|rust ROOT LIBRARY PRINTER
set -euo pipefail
language=$1 root=$2 library=$3 printer=$4
libraries=$(dirname -- "$library")
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-$language.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
case "$language" in
    java)
        # JNA finds the library on jna.library.path, as a JVM on Windows finds the DLL.
        jna=/usr/share/java/jna.jar
        javac -d "$work" -cp "$jna" "$root/samples/java/Hello.java"
        run=(java -cp "$jna:$work" -Djna.library.path="$libraries" Hello)
        greeting="Hello from Java"
        ;;
    rust)
        # Linked as on Windows through the import library, here the .so itself.
        /usr/bin/rustc --edition 2021 -L "$libraries" -C link-arg=-Wl,-rpath,"$libraries" \
            -o "$work/hello" "$root/samples/rust/hello.rs"
        run=("$work/hello")
        greeting="Hello from Rust"
        ;;
    *) echo "usage: sample_session_test.sh java|rust ROOT LIBRARY PRINTER" >&2; exit 2 ;;
esac
received=$(LD_PRELOAD=$printer "${run[@]}")
expected=$(printf '%s\n' "3 Info $greeting" "3 Info café 😀" "1 Exception Something went wrong")
if [ "$received" != "$expected" ]; then
    printf 'FAIL: the session received:\n%s\nnot:\n%s\n' "$received" "$expected"
    exit 1
fi
printf '%s\n' "$received" "sample_session_test: the $language sample's three events, as the session received them"

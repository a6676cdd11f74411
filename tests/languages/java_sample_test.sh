#!/usr/bin/env bash
# samples/java/Hello.java, compiled with Debian's JDK against Debian's JNA
# and run against the Linux library (found on jna.library.path, as a JVM
# finds the DLL), in a JVM with a stand-in session open: the session must
# receive its three messages, non-BMP text whole.
#   java_sample_test.sh ROOT LIBRARY STANDIN
set -euo pipefail
root=$1 library=$2
export MERVAK_TEST_STANDIN=$3
jna=/usr/share/java/jna.jar
work=$(mktemp -d "${TMPDIR:-/tmp}/mervak-java.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
javac -d "$work" -cp "$jna" "$root/samples/java/Hello.java" "$root/tests/languages/JavaSampleSession.java"
received=$(java -cp "$jna:$work" -Djna.library.path="$(dirname -- "$library")" JavaSampleSession)
expected=$(printf '%s\n' "3 Info Hello from Java" "3 Info café 😀" "1 Exception Something went wrong")
if [ "$received" != "$expected" ]; then
    printf 'FAIL: the session received:\n%s\nnot:\n%s\n' "$received" "$expected"
    exit 1
fi
printf '%s\n' "$received" "java_sample_test: Hello.java's three events, as the session received them"

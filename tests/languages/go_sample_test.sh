#!/usr/bin/env bash
# samples/go/hello.go, cross-built with Debian's Go for x64 Windows (no
# cgo, nothing fetched), then run under Wine on the package's DLL as the C
# samples are (windows/sample_host_check.sh): it must register the provider
# and exit 0.
#   go_sample_test.sh WORK_DIR ROOT
set -euo pipefail
work=$1 root=$2
mkdir -p -- "$work"
export GOOS=windows GOARCH=amd64 CGO_ENABLED=0 GO111MODULE=off GOFLAGS=-trimpath GOPROXY=off \
    GOCACHE=$work/cache GOPATH=$work/path
go build -o "$work/hello_go.exe" "$root/samples/go/hello.go"
exec "$root/tests/windows/sample_host_check.sh" "$work/hello_go.exe"

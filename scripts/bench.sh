#!/usr/bin/env bash
# Measures the cost of a call: nanoseconds and instructions per call of each
# case beside its floor, scaling over threads, allocations; the shipped x64
# DLL's own instructions per call and the shipped x64 viewer's per event,
# each run through the PE test loader; and both shipped DLLs' and viewers'
# size and imports; and what a record costs through each logging bridge
# beside its framework's cheapest path (bench/bridges_report.py), on the
# packages made from those DLLs. Not a test: it passes or fails nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native dll bench bindings dotnet
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
scripts/build-dlls.sh build/package
cmake --preset shipped-x64 >/dev/null
cmake --build --preset shipped-x64 --target mervak_dll_count mervak_watch_count >/dev/null
python3 bench/report.py build/default/bench build/package build/shipped-x64/bench/mervak_dll_count \
    build/shipped-x64/bench/mervak_watch_count
rm -rf build/dist
bindings/package.sh build/package build/dist >/dev/null
echo
python3 bench/bridges_report.py build/default build/dist

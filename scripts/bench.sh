#!/usr/bin/env bash
# Measures the cost of a call: nanoseconds and instructions per call of each
# case beside its floor, scaling over threads, allocations, and the size of
# the Windows DLL. Not a test: it passes or fails nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native windows bench
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target MervakLogLib >/dev/null
python3 bench/report.py build/default/bench build/windows/bin/MervakLogLib.dll

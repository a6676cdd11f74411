#!/usr/bin/env bash
# Builds the library and shows the logging path on the stand-in trace
# facility: a session at LEVEL (default 3) and what it received.
# Usage: scripts/demo.sh [LEVEL]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh native
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
build/default/demo/mervak_demo "${1:-3}"

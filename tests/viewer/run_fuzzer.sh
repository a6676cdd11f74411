#!/usr/bin/env bash
# Runs the decoder's fuzzer for a bounded time, from seeds made afresh of
# real records. Usage: run_fuzzer.sh FUZZER SEED_WRITER WORK_FOLDER SECONDS
set -euo pipefail
fuzzer=$1 seed_writer=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus"
"$seed_writer" "$work/seeds"
cd "$work"  # where a crashing input is written
"$fuzzer" -max_total_time="$seconds" -seed=1 -print_final_stats=1 -max_len=70000 corpus seeds

#!/usr/bin/env bash
# Runs every libFuzzer target of the host tree for SECONDS each, on all
# cores, keeping the corpus under the tree.   fuzz.sh HOST_TREE SECONDS
set -eu
host=$1 seconds=${2:-600}
for fuzzer in "$host"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=$host/fuzz-corpus/$name
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -fork="$(nproc)" -print_final_stats=1 "$corpus"
done

#!/usr/bin/env bash
# Runs every bench_* program in the given folder, then every bench/*.sh script.
set -euo pipefail
dir=$1
for b in "$dir"/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
for s in bench/*.sh; do
  [ -f "$s" ] || continue
  echo "== $s"
  # The scripts time the Release programs of the same benchmark build.
  VK_BIN_DIR="$(cd "$dir" && pwd)" bash "$s"
done

#!/usr/bin/env bash
# Whole-process time of velkoc on the generated benchmark source: the mean of many
# runs, the listing going to /dev/null.
set -euo pipefail
bin=${VK_BIN_DIR:-build}
bench=$bin/bench/bench_compiler
[ -x "$bench" ] || bench=$bin/bench_compiler
velkoc=$bin/bench/velkoc
[ -x "$velkoc" ] || velkoc=$bin/velkoc
runs=${VELKOC_RUNS:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" --write-fixture "$dir"
cd "$dir"
"$velkoc" -q BENCH.VLK   # warm the page cache; fails the script on a compile error
start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do "$velkoc" BENCH.VLK >/dev/null; done
end=$(date +%s%N)
size=$(stat -c %s BENCH.VLK)
image=$(stat -c %s BENCH.BIN)
awk -v ns=$((end - start)) -v n="$runs" -v s="$size" -v b="$image" 'BEGIN {
  printf "velkoc whole process: %.3f ms per run (%d runs, source %d bytes, image %d bytes)\n",
         ns / n / 1e6, n, s, b }'

#!/usr/bin/env bash
# The editor benchmarks of two builds side by side (bench_editor of an older build and
# of this one): ROUNDS rounds, the order of the two turned round in every other round,
# and the median of each benchmark's time per build. For "no slower than before" on a
# shared machine, where one run of each after the other mostly measures the load.
#
#   bash bench/editor/compare_builds.sh OLD/bench_editor NEW/bench_editor [ROUNDS] [FILTER]
set -euo pipefail
old=$1 new=$2 rounds=${3:-5} filter=${4:-.}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
load_start=$(cut -d' ' -f1 /proc/loadavg)
for ((r = 0; r < rounds; r++)); do
  if ((r % 2 == 0)); then order="old new"; else order="new old"; fi
  for which in $order; do
    bin=$old; [ "$which" = new ] && bin=$new
    "$bin" --benchmark_min_time=0.1 --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -F, -v w="$which" '/^"BM_/ { gsub(/"/, "", $1); print w, $1, $3, $5 }' >>"$out"
  done
done
echo "$rounds rounds, load average $load_start at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
awk '{ key = $2; t[key, $1] = t[key, $1] " " $3; unit[key] = $4; if (!(key in seen)) { seen[key] = 1; order[++n] = key } }
  function median(list,   a, i, j, m, x) {
    m = split(list, a, " ")
    for (i = 2; i <= m; i++) { x = a[i] + 0; for (j = i - 1; j >= 1 && a[j] + 0 > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
  END {
    printf "%-30s %12s %12s %8s\n", "benchmark", "old", "new", "new/old"
    for (i = 1; i <= n; i++) { k = order[i]; o = median(t[k, "old"]); w = median(t[k, "new"])
      printf "%-30s %9.3f %-2s %9.3f %-2s %8.2f\n", k, o, unit[k], w, unit[k], w / o } }' "$out"

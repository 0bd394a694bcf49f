#!/usr/bin/env bash
# Runs every fuzz_* program in the given folder for a bounded time each.
# Corpora live in build/fuzz/corpus/NAME; seeds from fuzz/seeds/NAME are added when present.
set -euo pipefail
dir=$1; secs=${2:-30}
status=0
for f in "$dir"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  corpus="$dir/corpus/$name"; mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== fuzz $name for ${secs}s"
  if ! "$f" -max_total_time="$secs" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>"$dir/$name.log"; then
    echo "fuzz $name FAILED, see $dir/$name.log"; status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$dir/$name.log" || true
done
exit $status

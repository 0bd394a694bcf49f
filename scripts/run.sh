#!/usr/bin/env bash
# Prepares a working folder run/ with the shipped macro table and examples and starts
# the main program in it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$top/run"
for f in "$top"/examples/*; do
  [ -f "$f" ] || continue
  [ -e "$top/run/$(basename "$f")" ] || cp "$f" "$top/run/"
done
cd "$top/run"
if [ -x "$top/build/velko" ]; then
  exec "$top/build/velko" "$@"
fi
echo "velko is not built yet; compiling BLINK.VLK with velkoc instead:"
exec "$top/build/velkoc" BLINK.VLK

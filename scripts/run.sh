#!/usr/bin/env bash
# Prepares a working folder run/ with the shipped macro table and examples, starts a
# simulated board (boardsim stream --run: each downloaded image runs on the kit's 8052
# core) and starts velko in that folder with COM2 pointing at the board.
# When velko ends, the simulated board ends too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build"
work="$top/run"
mkdir -p "$work"
for f in "$top"/examples/*; do
  [ -f "$f" ] || continue
  # Keep the user's edits of earlier runs; copy only what is missing.
  [ -e "$work/$(basename "$f")" ] || cp "$f" "$work/"
done
cd "$work"

if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "make run needs a terminal (80x25 or larger)." >&2
  exit 1
fi

link="$work/board"
rm -f "$link"
"$bin/boardsim" stream --run --link "$link" --log "$work/boardsim.log" >"$work/boardsim.out" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "$link" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "boardsim did not start:" >&2; cat "$work/boardsim.out" >&2; exit 1
  fi
  sleep 0.05
done
[ -e "$link" ] || { echo "boardsim did not create $link" >&2; exit 1; }

echo "Simulated board on $(head -n 1 "$work/boardsim.out"); starting velko in $work"
set +e
COM2="$link" "$bin/velko" "$@"
rc=$?
set -e
exit $rc

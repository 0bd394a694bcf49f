#!/usr/bin/env bash
# The editor opening a source of 100 000 lines (6.4 MB, the lines of bench_editor)
# beside vim (-u NONE) and joe on the same file, each on a fresh 80x25 pseudo-terminal
# (TERM=xterm-256color), side by side (bench/race: the same rounds, the order turned
# round every other round), medians. The time runs from the start of the program to
# the last byte it writes before it waits for a key (its first screen whole, the
# bottom row of text included); resident memory is read then (now / peak so far), and
# the peak once more when it has ended. The editor is edittext_e2e: the source editor
# in the shell's window, as velko runs it, in a program of its own.
#
#   VK_BIN_DIR=build/bench bash bench/editor_load.sh        (EDITOR_LOAD_ROUNDS=15)
set -euo pipefail
bin=$(cd "${VK_BIN_DIR:-build}" && pwd)
pick() { for p in "$bin/bench/$1" "$bin/$1"; do [ -f "$p" ] && [ -x "$p" ] && { echo "$p"; return; }; done; }
race=$(pick race)
edit=$(pick edittext_e2e)
[ -n "$race" ] && [ -n "$edit" ] || { echo "needs race and edittext_e2e (make bench builds them)"; exit 1; }
rounds=${EDITOR_LOAD_ROUNDS:-15}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
awk 'BEGIN { for (i = 1; i <= 100000; i++)
  printf "        MOV  A,#%02X      ; Zeile %06d: Wert laden und pruefen%s\r\n", i % 256, i,
         i == 100000 ? " ENDMARKE" : "" }' > BIG.VLK
size=$(stat -c %s BIG.VLK)
echo "BIG.VLK: 100000 lines, $size bytes"
cat BIG.VLK > /dev/null  # in the page cache for everyone
# What each shows last: the editor its 17th text row, vim its file message, joe its help line.
cmds=(::: "Zeile 000017" "$edit" BIG.VLK --no-save)
ratios="2/1"
if command -v vim >/dev/null; then cmds+=(::: "$size bytes" vim -u NONE BIG.VLK); else echo "vim not installed"; fi
if command -v joe >/dev/null; then
  cmds+=(::: "for help" joe BIG.VLK); ratios="2/1 3/1"
else
  echo "joe not installed (Debian package joe)"
fi
TERM=xterm-256color VK_RACE_RATIOS="$ratios" "$race" screen "$rounds" "${cmds[@]}" | sed "s|$bin/||g"

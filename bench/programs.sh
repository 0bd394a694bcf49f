#!/usr/bin/env bash
# velko and quorbel at start and with the 100 000-line source (6.4 MB) beside vim
# (-u NONE) and joe: resident memory and the time from the start to a screen, each on
# a fresh 80x25 pseudo-terminal (TERM=xterm-256color), side by side (bench/race: the
# same rounds, the order turned round every other round), medians. A stage's time is
# that of the last byte written before the program waits for a key.
#
# - velko: its first full screen is the banner; the banner stays 4 s (there is no
#   option or variable to skip it), then the menu bar, or with `velko 2 BIG.VLK` the
#   editor on the file. No board is attached: the bottom row names the missing port.
# - quorbel: the start screen (until a key), the key loop's screen after a blank, then
#   F3 with BIG.BAS: quorbel's text holds at most 512 lines and it refuses files above
#   1 MiB, so the big file is refused with its size and the figure is that of the
#   refusal.
# - vim and joe: an empty buffer, and the file.
#
#   VK_BIN_DIR=build/bench bash bench/programs.sh            (PROGRAMS_ROUNDS=5)
set -euo pipefail
bin=$(cd "${VK_BIN_DIR:-build}" && pwd)
pick() { for p in "$bin/bench/$1" "$bin/$1"; do [ -f "$p" ] && [ -x "$p" ] && { echo "$p"; return; }; done; }
race=$(pick race)
velko=$(pick velko)
quorbel=$(pick quorbel)
[ -n "$race" ] && [ -n "$velko" ] && [ -n "$quorbel" ] || {
  echo "needs race, velko and quorbel (make bench builds them)"; exit 1; }
rounds=${PROGRAMS_ROUNDS:-5}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
awk 'BEGIN { for (i = 1; i <= 100000; i++)
  printf "        MOV  A,#%02X      ; Zeile %06d: Wert laden und pruefen%s\r\n", i % 256, i,
         i == 100000 ? " ENDMARKE" : "" }' > BIG.VLK
cp BIG.VLK BIG.BAS
size=$(stat -c %s BIG.VLK)
cat BIG.VLK BIG.BAS > /dev/null
cp "$(dirname "$velko")/VELKO.TAB" . 2>/dev/null || true
# Stages: TEXT@KEYS (bench/race). F3 is ESC O R, Right ESC [ C.
cmds=(::: "Makrocompiler|exedit" "$velko"
      ::: "Makrocompiler|Zeile 000017" "$velko" 2 BIG.VLK
      ::: 'May 1997@ |F9-New@\eOR|BIG@\e[C\r|too large' "$quorbel")
if command -v vim >/dev/null; then
  cmds+=(::: "VIM - Vi IMproved" vim -u NONE ::: "$size bytes" vim -u NONE BIG.VLK)
else
  echo "vim not installed"
fi
if command -v joe >/dev/null; then
  cmds+=(::: "for help" joe ::: "for help" joe BIG.VLK)
else
  echo "joe not installed (Debian package joe)"
fi
TERM=xterm-256color VK_RACE_LIMIT_MS=30000 "$race" screen "$rounds" "${cmds[@]}" | sed "s|$bin/||g"

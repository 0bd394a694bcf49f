#!/usr/bin/env bash
# Runs the editor program in an 80x25 tmux terminal: types, scrolls, checks the screen,
# leaves with Esc and checks the saved file. Usage: tmux_edit.sh PATH/TO/edittext_e2e
set -euo pipefail
prog=$1
source "$(dirname "$0")/editor_session.sh" editor

# Every fifth line is empty: as one comes in at the bottom it looks like the blank framed
# row under the text, which must not change how the view is scrolled.
for i in $(seq 1 40); do
  if [ $((i % 5)) -eq 0 ]; then printf '\r\n'; else printf 'Zeile %d\r\n' "$i"; fi
done > "$work/t.vlk"
printf 'Ende' >> "$work/t.vlk"

start_editor "$work/t.vlk"
keys() { tmux -L "$sock" send-keys "$@"; sleep 0.15; }
# The 17 text rows (screen rows 6..22) show "Zeile FIRST" and the 16 lines after it
# (every fifth an empty row), each alone in its row between the frame's edges: a view
# scrolled in the terminal must look exactly like one drawn afresh.
# The rows may still be on their way when the status line shows, so the whole view is
# captured again until it matches (at most 20 s).
view_matches() {
  local first=$1 r n shot
  shot=$(screen)
  for r in $(seq 6 22); do
    n=$((first + r - 6))
    want="^║Zeile $n +║\$"
    [ $((n % 5)) -ne 0 ] || want="^║ +║\$"
    sed -n "${r}p" <<<"$shot" | grep -qE "$want" || { bad_row=$r; return 1; }
  done
}
view_from() {
  local end=$((SECONDS + 20)) bad_row=0
  until view_matches "$1"; do
    [ "$SECONDS" -lt "$end" ] ||
      { echo "screen row $bad_row does not show Zeile $(($1 + bad_row - 6)) alone"; screen; exit 1; }
    sleep 0.1
  done
}

wait_for "Zeile 1    Spalte 1"
keys -l "X"
keys Enter
wait_for "Zeile 2    Spalte 1"
# Down through the text: the view scrolls, the status line follows.
for _ in $(seq 1 20); do tmux -L "$sock" send-keys C-x; sleep 0.03; done
wait_for "Zeile 22   Spalte 1"
view_from 6
# Umlaut typed as UTF-8 arrives as code page 437, End goes behind the line.
keys -l "ä"
keys End
wait_for "Spalte 10"
# Up through the text past the top row: the view scrolls the other way.
for _ in $(seq 1 20); do tmux -L "$sock" send-keys C-e; sleep 0.03; done
wait_for "Zeile 2    Spalte 10"
view_from 1
keys Escape
wait_ended
# Line 1 became "X" and "Zeile 1"; line 22 (old 21) got the umlaut (0x84) in front.
[ "$(head -c 3 "$work/t.vlk" | od -An -tx1 | tr -d ' \n')" = "580d0a" ] || { echo "line 1 not saved"; exit 1; }
grep -a -q $'\x84Zeile 21' "$work/t.vlk" || { echo "umlaut line not saved"; exit 1; }
echo "ok"

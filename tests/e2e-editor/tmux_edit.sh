#!/usr/bin/env bash
# Runs the editor program in an 80x25 tmux terminal: types, scrolls, checks the screen,
# leaves with Esc and checks the saved file. Usage: tmux_edit.sh PATH/TO/edittext_e2e
set -euo pipefail
prog=$1
work=$(mktemp -d)
sock="vk-e2e-editor-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

for i in $(seq 1 40); do printf 'Zeile %d\r\n' "$i"; done > "$work/t.vlk"
printf 'Ende' >> "$work/t.vlk"

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color \
  "'$prog' '$work/t.vlk' --report '$work/out.txt' 2> '$work/err.txt'; sleep 30"
screen() { tmux -L "$sock" capture-pane -p; }
wait_for() {  # text, tries
  for _ in $(seq 1 "${2:-50}"); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "screen never showed: $1"; screen; cat "$work/err.txt"; exit 1
}
keys() { tmux -L "$sock" send-keys "$@"; sleep 0.15; }
# The 17 text rows (screen rows 6..22) show "Zeile FIRST" and the 16 lines after it, each
# alone in its row between the frame's edges: a view scrolled in the terminal must
# look exactly like one drawn afresh.
view_from() {
  local first=$1 r n
  for r in $(seq 6 22); do
    n=$((first + r - 6))
    tmux -L "$sock" capture-pane -p -S $((r - 1)) -E $((r - 1)) | grep -qE "^║Zeile $n +║\$" ||
      { echo "screen row $r does not show Zeile $n alone"; screen; exit 1; }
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
for _ in $(seq 1 50); do [ -s "$work/out.txt" ] && break; sleep 0.1; done
grep -q "terminal bytes" "$work/out.txt" || { echo "program did not end"; cat "$work/err.txt"; exit 1; }
# Line 1 became "X" and "Zeile 1"; line 22 (old 21) got the umlaut (0x84) in front.
[ "$(head -c 3 "$work/t.vlk" | od -An -tx1 | tr -d ' \n')" = "580d0a" ] || { echo "line 1 not saved"; exit 1; }
grep -a -q $'\x84Zeile 21' "$work/t.vlk" || { echo "umlaut line not saved"; exit 1; }
echo "ok"

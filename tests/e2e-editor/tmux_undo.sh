#!/usr/bin/env bash
# Runs the editor program in an 80x25 tmux terminal, changes the text in several ways,
# takes every change back with ^U and checks the screen on the way and the saved file
# at the end. Usage: tmux_undo.sh PATH/TO/edittext_e2e
set -euo pipefail
prog=$1
work=$(mktemp -d)
sock="vk-e2e-undo-$$"
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

for i in $(seq 1 30); do printf 'Zeile %d\r\n' "$i"; done > "$work/t.vlk"
printf 'Ende' >> "$work/t.vlk"
cp "$work/t.vlk" "$work/original.vlk"

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color \
  "'$prog' '$work/t.vlk' --report '$work/out.txt' 2> '$work/err.txt'; sleep 30"
screen() { tmux -L "$sock" capture-pane -p; }
row() { tmux -L "$sock" capture-pane -p -S $(($1 - 1)) -E $(($1 - 1)); }
# Waits until screen row $1 matches the extended regular expression $2.
wait_row() {  # gives up after 20 s
  local end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    if row "$1" | grep -qE -- "$2"; then return 0; fi
    sleep 0.1
  done
  echo "screen row $1 never matched: $2"; screen; cat "$work/err.txt"; exit 1
}
keys() { tmux -L "$sock" send-keys "$@"; }

# Screen row 6 is text row 1 (line 1), row 7 line 2, and so on.
wait_row 5 "Zeile 1 +Spalte 1"
keys -l "neu "                      # typing on line 1
wait_row 6 "^║neu Zeile 1 +║$"
keys Down C-y                       # line 2 deleted
wait_row 7 "^║Zeile 3 +║$"
keys Enter                          # line 2 (Zeile 3) split at column 1
wait_row 8 "^║Zeile 3 +║$"
keys C-k y Enter Down Down Enter    # block delete: lines 3 and 4
wait_row 8 "^║Zeile 5 +║$"
wait_row 7 "^║ +║$"

keys C-u                            # the block comes back
wait_row 8 "^║Zeile 3 +║$"
wait_row 9 "^║Zeile 4 +║$"
keys C-u                            # the split goes
wait_row 7 "^║Zeile 3 +║$"
keys C-u                            # line 2 returns
wait_row 7 "^║Zeile 2 +║$"
wait_row 5 "Zeile 2 +Spalte 1"
keys C-u                            # the typing goes, the cursor to the change
wait_row 6 "^║Zeile 1 +║$"
wait_row 5 "Zeile 1 +Spalte 1"
keys C-q u                          # and is made again
wait_row 6 "^║neu Zeile 1 +║$"
keys C-u
wait_row 6 "^║Zeile 1 +║$"
# The whole view shows the text as it was.
for r in $(seq 6 22); do
  row "$r" | grep -qE "^║Zeile $((r - 5)) +║\$" || { echo "row $r wrong"; screen; exit 1; }
done
keys Escape
end=$((SECONDS + 20))
while [ "$SECONDS" -lt "$end" ] && ! grep -q "terminal bytes" "$work/out.txt" 2>/dev/null; do sleep 0.1; done
grep -q "terminal bytes" "$work/out.txt" || { echo "program did not end"; cat "$work/err.txt"; exit 1; }
cmp "$work/t.vlk" "$work/original.vlk" || { echo "the saved text differs from the original"; exit 1; }
echo "ok"

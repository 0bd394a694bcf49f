#!/usr/bin/env bash
# Runs the editor program in an 80x25 tmux terminal, changes the text in every kind of
# way (typing, a deleted line, a split, the block commands, a replace-all, a block file
# read), takes every change back with ^U, makes one again with ^Q U, and checks the
# screen on the way and the saved file at the end. Usage: tmux_undo.sh PATH/TO/edittext_e2e
set -euo pipefail
prog=$1
source "$(dirname "$0")/editor_session.sh" undo

for i in $(seq 1 30); do printf 'Zeile %d\r\n' "$i"; done > "$work/t.vlk"
printf 'Ende' >> "$work/t.vlk"
cp "$work/t.vlk" "$work/original.vlk"
printf 'Neu A\r\nNeu B' > "$work/in.txt"

# The editor runs in the scratch folder, so the block file's name is short enough for
# the prompt whatever the scratch folder's path.
cd "$work"
start_editor "$work/t.vlk"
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
# The whole view shows the text as it was: line N in screen row N + 5.
view_is_original() {
  local r
  for r in $(seq 6 22); do
    wait_row "$r" "^║Zeile $((r - 5)) +║\$"
  done
}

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
view_is_original

# Block commands, a replace-all and a block file read, each one step.
keys C-q a; keys -l eile; keys Enter; keys -l EILE; keys Enter; keys -l gn; keys Enter
wait_row 20 "^║ZEILE 30 +║$"        # every line replaced, the view at the text's end
keys C-u
wait_row 5 "Zeile 1 +Spalte 2"      # back at the first replacement
view_is_original
keys Home C-k v Enter Down Down Enter Down Down Down Down Down Enter
wait_row 11 "^║Zeile 1 +║$"         # lines 1 and 2 moved in front of line 8
wait_row 12 "^║Zeile 2 +║$"
wait_row 13 "^║Zeile 8 +║$"
keys C-q r C-k c Enter Down Enter Down Down Enter
wait_row 9 "^║Zeile 3 +║$"          # the first line copied in front of the fourth
wait_row 10 "^║Zeile 6 +║$"
keys C-k r; keys -l in.txt; keys Enter
wait_row 9 "^║Neu A +║$"            # the file read in at line 4, column 1
wait_row 10 "^║Neu BZeile 3 +║$"
keys C-u                            # the read goes
wait_row 9 "^║Zeile 3 +║$"
wait_row 10 "^║Zeile 6 +║$"
wait_row 5 "Zeile 4 +Spalte 1"
keys C-u                            # the copy goes
wait_row 9 "^║Zeile 6 +║$"
wait_row 11 "^║Zeile 1 +║$"
keys C-u                            # the move goes
view_is_original
keys C-q u                          # the move is made again
wait_row 11 "^║Zeile 1 +║$"
wait_row 6 "^║Zeile 3 +║$"
keys C-u
view_is_original

keys Escape
wait_ended
cmp "$work/t.vlk" "$work/original.vlk" || { echo "the saved text differs from the original"; exit 1; }
echo "ok"

#!/usr/bin/env bash
# Symbols whose code page 437 codes are control codes, typed and pasted into the editor
# in an 80x25 tmux terminal, arrive as characters, not as commands: the bullet (07h,
# ^G delete), the pilcrow (14h, ^T delete word) and the left arrow (1Bh, Esc). The file,
# UTF-8 with LF line ends, is saved with them in it, in its own form.
# Usage: tmux_paste.sh PATH/TO/edittext_e2e
set -euo pipefail
prog=$1
source "$(dirname "$0")/editor_session.sh" paste

printf '; Gr\xc3\xbc\xc3\x9fe\nNOP\n' > "$work/t.vlk"
start_editor "$work/t.vlk"

wait_for "Zeile 1    Spalte 1"
# Typed as text (send-keys -l writes the UTF-8 bytes as a terminal does).
tmux -L "$sock" send-keys -l "• ¶ ← x"
wait_for "Zeile 1    Spalte 8"
wait_for " x; Grüße"  # the editor shows control codes as their letters
# Pasted from a tmux buffer on line 2.
tmux -L "$sock" send-keys Down Home
wait_for "Zeile 2    Spalte 1"
tmux -L "$sock" set-buffer -- "♥→◙♪x"
tmux -L "$sock" paste-buffer -p
wait_for "Zeile 2    Spalte 3"
wait_for "xNOP"
tmux -L "$sock" send-keys Escape
wait_ended
# Line ends, CR and ^Z never enter a line: the arrow right (1Ah), the inverse circle
# (0Ah) and the note (0Dh) are left out.
want=$(printf '\xe2\x80\xa2 \xc2\xb6 \xe2\x86\x90 x; Gr\xc3\xbc\xc3\x9fe\n\xe2\x99\xa5xNOP\n' | od -An -tx1)
got=$(od -An -tx1 < "$work/t.vlk")
[ "$want" = "$got" ] || { echo "saved file differs:"; echo "$got"; echo "want:"; echo "$want"; exit 1; }
echo "ok"

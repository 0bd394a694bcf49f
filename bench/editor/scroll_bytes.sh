#!/usr/bin/env bash
# Terminal bytes per line scrolled while Down is held through 2000 lines, in an 80x25 tmux
# terminal: the editor (^X, in the shell's window) beside vim (j) on the same file at the
# same key rate. The bytes are what the program writes to its terminal, taken with
# tmux pipe-pane for both.
#
#   VK_BIN_DIR=build bash bench/editor/scroll_bytes.sh [KEYS_PER_SECOND]
set -euo pipefail
# The program comes with the test build and the benchmark build.
prog=""
for d in "${VK_BIN_DIR:-build}" build/bench build/asan; do
  if [ -x "$d/edittext_e2e" ]; then prog="$d/edittext_e2e"; break; fi
done
rate=${1:-30}
keys=${VK_SCROLL_KEYS:-2000}
[ -n "$prog" ] || { echo "no edittext_e2e (make bench or make test builds it)"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
work=$(mktemp -d)
sock="vk-scroll-$$"  # one tmux server per program: $sock-editor, $sock-vim
cleanup() {
  for n in editor vim; do tmux -L "$sock-$n" kill-server 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A source of varied lines, as a real one has: labels, commands with operands of different
# lengths, comments, empty lines.
awk 'BEGIN {
  split("MOV A,#%02X|ADD A,R%d|JNZ SCHLEIFE%d|CALL UNTERPROG%d|DJNZ R%d,WEITER|SETB P1.%d|CLR C|RET", ops, "|")
  for (i = 1; i <= 2100; i++) {
    k = i % 11
    if (k == 0)      printf "\r\n"
    else if (k == 5) printf "MARKE%d:\r\n", i
    else if (k == 8) printf "; Abschnitt %d: Werte pruefen und weiterzaehlen\r\n", i
    else printf "        %-*s; Schritt %d\r\n", 14 + i % 9, sprintf(ops[(i * 7) % 8 + 1], i % 8), i
  }
}' > "$work/src.vlk"
pause=$(awk -v r="$rate" 'BEGIN { printf "%.4f", 1 / r }')

# run NAME KEY COMMAND: bytes written while KEY is sent $keys times.
run() {
  local name=$1 key=$2 command=$3 s="$sock-$1"
  tmux -L "$s" -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color "$command; sleep 600"
  sleep 1.5
  tmux -L "$s" pipe-pane -o "cat > '$work/$name.bytes'"
  sleep 0.3
  for _ in $(seq 1 "$keys"); do
    tmux -L "$s" send-keys "$key"
    sleep "$pause"
  done
  sleep 1.5
  tmux -L "$s" pipe-pane
  tmux -L "$s" kill-server 2>/dev/null || true
  stat -c %s "$work/$name.bytes"
}

editor_bytes=$(run editor C-x "'$prog' '$work/src.vlk' --no-save")
vim_bytes=$(run vim j "vim -u NONE -i NONE -N -n '$work/src.vlk'")
# The editor's cursor reaches its lowest row (16) after 15 keys, vim's (24) after 23.
editor_lines=$((keys - 15))
vim_lines=$((keys - 23))
awk -v eb="$editor_bytes" -v el="$editor_lines" -v vb="$vim_bytes" -v vl="$vim_lines" -v r="$rate" 'BEGIN {
  printf "keys: %d at %d per second\n", el + 15, r
  printf "editor: %d bytes for %d lines scrolled = %.1f bytes per line\n", eb, el, eb / el
  printf "vim:    %d bytes for %d lines scrolled = %.1f bytes per line\n", vb, vl, vb / vl
}'

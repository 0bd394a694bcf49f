#!/usr/bin/env bash
# Terminal bytes per line scrolled while Down is held through a source, in an 80x25 tmux
# terminal: the editor (^X, in the shell's window) beside vim (j) on the same file at the
# same key rate, under TERM=xterm-256color and TERM=tmux-256color in one run. The bytes
# are what each program writes to its terminal, taken with tmux pipe-pane. The keys
# that only bring the cursor down to its lowest row are not counted as lines scrolled
# (the editor's lowest cursor row is 16, vim's 24).
#
#   VK_BIN_DIR=build bash bench/editor/scroll_bytes.sh [MS_PER_KEY]
#   VK_SCROLL_LINES=1000 (lines scrolled; default 1000)
#   VK_SCROLL_KEEP=DIR (the recorded bytes of each run are copied there, NAME.bytes, for
#   a look at what one line step sends)
set -euo pipefail
# The program comes with the test build and the benchmark build.
prog=""
for d in "${VK_BIN_DIR:-build}" build/bench build/asan; do
  if [ -x "$d/edittext_e2e" ]; then prog="$d/edittext_e2e"; break; fi
done
ms=${1:-30}
lines=${VK_SCROLL_LINES:-1000}
[ -n "$prog" ] || { echo "no edittext_e2e (make bench or make test builds it)"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed"; exit 1; }
command -v vim >/dev/null || { echo "vim is needed for the comparison"; exit 1; }
work=$(mktemp -d)
sock="vk-scroll-$$"  # one tmux server per run
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A source of varied lines, as a real one has: labels, commands with operands of different
# lengths, comments, empty lines.
awk -v n=$((lines + 100)) 'BEGIN {
  split("MOV A,#%02X|ADD A,R%d|JNZ SCHLEIFE%d|CALL UNTERPROG%d|DJNZ R%d,WEITER|SETB P1.%d|CLR C|RET", ops, "|")
  for (i = 1; i <= n; i++) {
    k = i % 11
    if (k == 0)      printf "\r\n"
    else if (k == 5) printf "MARKE%d:\r\n", i
    else if (k == 8) printf "; Abschnitt %d: Werte pruefen und weiterzaehlen\r\n", i
    else printf "        %-*s; Schritt %d\r\n", 14 + i % 9, sprintf(ops[(i * 7) % 8 + 1], i % 8), i
  }
}' > "$work/src.vlk"
pause=$(awk -v m="$ms" 'BEGIN { printf "%.4f", m / 1000 }')

# run NAME TERM KEY KEYS COMMAND: bytes written while KEY is sent KEYS times.
run() {
  local name=$1 term=$2 key=$3 count=$4 command=$5
  tmux -L "$sock" -f /dev/null new-session -d -s "$name" -x 80 -y 25 \
    "env TERM=$term $command; sleep 600"
  sleep 1.5
  tmux -L "$sock" pipe-pane -t "$name" -o "cat > '$work/$name.bytes'"
  sleep 0.3
  for _ in $(seq 1 "$count"); do
    tmux -L "$sock" send-keys -t "$name" "$key"
    sleep "$pause"
  done
  sleep 1.5
  tmux -L "$sock" pipe-pane -t "$name"
  tmux -L "$sock" kill-session -t "$name" 2>/dev/null || true
  if [ -n "${VK_SCROLL_KEEP:-}" ]; then mkdir -p "$VK_SCROLL_KEEP" && cp "$work/$name.bytes" "$VK_SCROLL_KEEP/"; fi
  stat -c %s "$work/$name.bytes"
}

printf "%d lines scrolled, a key every %d ms, 80x25\n" "$lines" "$ms"
printf "%-16s %12s %12s %14s %12s\n" TERM "editor bytes" "vim bytes" "editor/line" "vim/line"
for term in xterm-256color tmux-256color; do
  e=$(run "editor-$term" "$term" C-x $((lines + 15)) "'$prog' '$work/src.vlk' --no-save")
  v=$(run "vim-$term" "$term" j $((lines + 23)) "vim -u NONE -i NONE -N -n '$work/src.vlk'")
  awk -v t="$term" -v e="$e" -v v="$v" -v l="$lines" \
    'BEGIN { printf "%-16s %12d %12d %14.1f %12.1f\n", t, e, v, e / l, v / l }'
done

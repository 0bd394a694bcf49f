#!/usr/bin/env bash
# The PC programs against the stand-in interpreter (tests/support/basicstandin.h) run by
# `boardsim basic --rom` on the kit's 8052 at 11.0592 MHz, paced to real time, so at the
# chip's pace (its echo, 40 ms for PRINT CBY(n), 60 ms for a stored line, 0.45 s for the
# first one after reset), over a pseudo-terminal:
#  1. romdump's whole copy of the 8 KB code memory, compared with the image;
#  2. quorbel's F3 of a 100-line file (in tmux), from the Enter in the file picker to the
#     key loop taking keys again, and F4 listing the 100 lines back, without latency and
#     behind 16 ms (boardsim --latency, a USB adapter's default).
# BENCH_LATENCY_MS (default 0) adds boardsim's --latency to the romdump run: a whole copy
# behind 16 ms takes about 45 minutes; BENCH_ROMDUMP=0 leaves the copy out. Needs VK_BIN_DIR (a build with boardsim, romdump,
# quorbel and standin_image), sdas8051 and tmux.
set -euo pipefail
bin=${VK_BIN_DIR:?set VK_BIN_DIR to the folder with the programs}
latency=${BENCH_LATENCY_MS:-0}
for p in boardsim romdump quorbel standin_image; do
  [ -x "$bin/$p" ] || { echo "basic stand-in bench: skipped, $p is not built in $bin"; exit 0; }
done
command -v tmux > /dev/null || { echo "basic stand-in bench: skipped, tmux is not installed"; exit 0; }
work=$(mktemp -d)
sock=basic-standin-bench-$$
BOARD=""
cleanup() {
  [ -n "$BOARD" ] && kill "$BOARD" 2> /dev/null && wait "$BOARD" 2> /dev/null || true
  tmux -L "$sock" kill-server 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s.%N; }
"$bin/standin_image" "$work/STANDIN.BIN"

# 1. romdump, the whole copy.
if [ "${BENCH_ROMDUMP:-1}" != 0 ]; then
"$bin/boardsim" basic --rom "$work/STANDIN.BIN" --latency "$latency" > "$work/board.out" 2> "$work/board.err" &
BOARD=$!
for _ in $(seq 250); do
  DEV=$(head -n 1 "$work/board.out" 2> /dev/null || true)
  [ -n "$DEV" ] && break
  sleep 0.02
done
[ -n "$DEV" ] || { echo "boardsim did not start: $(cat "$work/board.err")" >&2; exit 1; }
cd "$work"
t0=$(now)
COM2="$DEV" "$bin/romdump" < /dev/null > /dev/null
t1=$(now)
cd - > /dev/null
kill "$BOARD"; wait "$BOARD" 2> /dev/null || true; BOARD=""
cmp -s "$work/STANDIN.BIN" "$work/BASIC52.BIN" && same=yes || same=NO
awk -v a="$t0" -v b="$t1" -v l="$latency" -v same="$same" 'BEGIN {
  printf "romdump, 8192 bytes from the stand-in on the core, %d ms latency: %.1f s, %.1f ms per byte (%.1f bytes/s); the copy equals the image: %s\n",
         l, b - a, (b - a) * 1000 / 8192, 8192 / (b - a), same }'
fi

# 2. quorbel F3 of 100 lines, then F4, at 0 and 16 ms of latency.
T() { tmux -L "$sock" "$@"; }
screen() { T capture-pane -p -t q; }
wait_for() {  # text, timeout in twentieths of a second
  local i=0
  until screen | grep -qF -- "$1"; do
    i=$((i + 1)); [ $i -gt "${2:-200}" ] && { echo "basic stand-in bench: no '$1' on the screen"; screen; exit 1; }
    sleep 0.05
  done
}
upload() {
  local l=$1 q=$work/q$1
  mkdir -p "$q"
  for i in $(seq 1 100); do printf '%d PRINT "LINE %d"\r\n' $((i * 10)) "$i"; done > "$q/P100.BAS"
  T new-session -d -s board -x 80 -y 25 "$bin/boardsim" basic --rom "$work/STANDIN.BIN" \
    --latency "$l" --link "$q/com2"
  for _ in $(seq 100); do [ -e "$q/com2" ] && break; sleep 0.05; done
  T new-session -d -s q -x 80 -y 25 -c "$q" env COM2="$q/com2" "$bin/quorbel"
  wait_for "V. 1.1, May 1997"
  T send-keys -t q Space
  wait_for "F1-Help"
  T send-keys -t q -l " "; T send-keys -t q Enter
  wait_for "READY"
  T send-keys -t q F3
  wait_for "P100    .BAS"
  T send-keys -t q Right
  local start end
  start=$(date +%s%N)
  T send-keys -t q Enter
  T send-keys -t q -l "~"   # read by the key loop only once the upload has ended
  until screen | grep -qF "~"; do sleep 0.01; done
  end=$(date +%s%N)
  T send-keys -t q BSpace
  screen | grep -qF "Upload stopped" && { echo "basic stand-in bench: the upload stopped"; screen; exit 1; }
  awk -v ns=$((end - start)) -v l="$l" 'BEGIN {
    printf "quorbel F3 of 100 lines to the stand-in on the core, %d ms latency: %.2f s, %.1f ms per line\n", l, ns / 1e9, ns / 1e8 }'
  sleep 0.3
  start=$(date +%s%N)
  T send-keys -t q F4
  T send-keys -t q -l "~"
  until screen | grep -qF "~"; do sleep 0.01; done
  end=$(date +%s%N)
  T send-keys -t q BSpace F2 Enter   # saved over P100.BAS as listed
  for _ in $(seq 100); do grep -q '^1000 \{3\}PRINT' "$q/P100.BAS" && break; sleep 0.05; done
  local lines
  lines=$(grep -c '^[0-9]* \{3,\}PRINT "LINE [0-9]*"' "$q/P100.BAS" || true)  # as listed
  awk -v ns=$((end - start)) -v l="$l" -v n="$lines" 'BEGIN {
    printf "quorbel F4 of the 100 lines back, %d ms latency: %.2f s (1.010 s of it the silence that ends a listing); lines listed back: %d of 100\n", l, ns / 1e9, n }'
  T send-keys -t q Escape; sleep 0.2; T send-keys -t q y
  sleep 0.3
  T kill-server 2> /dev/null || true
}
upload 0
upload 16

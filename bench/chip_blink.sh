#!/usr/bin/env bash
# BLINK.VLK on the simulated board, as a user sees it: boardsim --run --view in one
# tmux terminal, velko in another against the same link; velko compiles BLINK.VLK and
# downloads it with Run. Then, for CHIP_BLINK_SECONDS (default 12):
#  - the view is captured every 20 ms and the P1.0 cell read, so the number of times
#    the lamp was seen to change is counted;
#  - boardsim's log stamps P1 at the chip time of each change, which gives the toggle
#    interval against the one the compiled delay loops take on the chip;
#  - the processor time of boardsim (running the chip and drawing the view).
# BLINK's loop, as velkoc compiles it: CPL P1.0 (1 machine cycle), MOV R7 (1),
# 200 x [MOV R6 (1), 250 x (DJNZ R6 + LJMP back, 4), DJNZ R7 + LJMP back (4)], LJMP to
# the CPL (2): 201 004 machine cycles, 218.1 ms at 11.0592 MHz, between two toggles.
# CHIP_BLINK_BUSY=N adds N busy loops on the host for the run.
# Needs VK_BIN_DIR/{boardsim,velko} and tmux.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${VK_BIN_DIR:-build}" && pwd)
for p in boardsim velko; do
  if [ ! -x "$bin/$p" ]; then echo "chip_blink: $bin/$p not built, skipped"; exit 0; fi
done
for p in tmux; do
  if ! command -v "$p" >/dev/null; then echo "chip_blink: $p not installed, skipped"; exit 0; fi
done
seconds=${CHIP_BLINK_SECONDS:-12}
busy=${CHIP_BLINK_BUSY:-0}
toggleCycles=201004
work=$(mktemp -d /tmp/vk-chip-blink-XXXXXX)
sock=${CHIP_BLINK_SOCKET:-vk-blink-$$}
loaders=()
cleanup() {
  for l in "${loaders[@]}"; do kill "$l" 2>/dev/null || true; done
  tmux -L "$sock" kill-server 2>/dev/null || true
  for _ in $(seq 100); do [ -e "$work/com2" ] || break; sleep 0.05; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$top/examples/BLINK.VLK" "$top/examples/VELKO.TAB" "$work/"
t() { tmux -L "$sock" "$@"; }
until_true() {  # until_true TRIES COMMAND...: every 50 ms
  local n=$1; shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
  return 1
}

for _ in $(seq "$busy"); do (while :; do :; done) & loaders+=($!); done
t new-session -d -s board -x 80 -y 25 "$bin/boardsim" stream --run --view \
  --link "$work/com2" --log "$work/board.log"
until_true 200 test -L "$work/com2" || { echo "chip_blink: boardsim made no link" >&2; exit 1; }
t new-session -d -s v -x 80 -y 25 -c "$work" env COM2="$work/com2" "$bin/velko" 2 BLINK.VLK
until_true 200 sh -c "tmux -L $sock capture-pane -p -t v | grep -q 'BLINK.VLK  lets'" ||
  { echo "chip_blink: velko did not open BLINK.VLK" >&2; exit 1; }
t send-keys -t v Escape
sleep 0.3   # a key right after Esc would read as an Alt key
t send-keys -t v R
until_true 400 grep -q 'note program started' "$work/board.log" ||
  { echo "chip_blink: the program did not start" >&2; exit 1; }

board=$(t list-panes -t board -F '#{pane_pid}')
cpu() { awk '{print $14+$15}' "/proc/$1/stat"; }
a0=$(cpu "$board"); t0=$(date +%s.%N)
# The P1.0 cell is the last pin of the P1 row: a square for on, a dot for off.
end=$(( $(date +%s%N) + seconds * 1000000000 ))
: >"$work/seen"
while [ "$(date +%s%N)" -lt "$end" ]; do
  t capture-pane -p -t board | awk '$1=="P1"{print $9}' >>"$work/seen"
  sleep 0.02
done
a1=$(cpu "$board"); t1=$(date +%s.%N)

echo "BLINK.VLK through velko on boardsim --view: $(nproc) cpus, $busy busy loops, load $(cut -d' ' -f1-3 /proc/loadavg)"
# Toggle intervals from the log.
awk '$2=="ports"{t[n++]=$1} END{for(i=2;i<n;i++) printf "%.3f\n", t[i]-t[i-1]}' \
  "$work/board.log" | sort -n >"$work/intervals"
awk -v nc=$toggleCycles '{d[n++]=$1; s+=$1} END{chip=nc/921600*1000; m=s/n;
    for(i=0;i<n;i++){e=d[i]-chip; if(e<0)e=-e; if(e>worst)worst=e; if(e>1)far++}
    printf "  P1.0 toggles in the log: %d intervals, mean %.3f ms (chip %.3f ms, %+.3f %%), %.3f-%.3f ms, worst %.3f ms off, %d of them more than 1 ms off\n",
      n, m, chip, (m/chip-1)*100, d[0], d[n-1], worst, far}' "$work/intervals"
awk -v secs="$seconds" -v nc=$toggleCycles 'NF{if(prev!="" && $1!=prev)c++; prev=$1; n++}
  END{printf "  view captures: %d in %d s; P1.0 seen to change %d times (%.1f expected from the loop)\n", n, secs, c, secs*921600/nc}' "$work/seen"
grep -h 'note host too slow\|note back to' "$work/board.log" | sed 's/^/    /' || true
awk -v a=$((a1-a0)) -v t0="$t0" -v t1="$t1" -v k="$(getconf CLK_TCK)" 'BEGIN{w=t1-t0;
  printf "  processor time over %.1f s: boardsim with the view %.2f s (%.1f %% of a core)\n", w, a/k, a/k/w*100}'

#!/usr/bin/env bash
# Figures of the simulated board's pacing (boardsim --run on the kit's 8052 core):
#  1. a counted delay loop (6 316 128 machine cycles, 6.853 s on an 8052 at
#     11.0592 MHz) timed between the bytes the program sends before and after it,
#     several runs, then one with the host loaded by busy loops on half its cores;
#  2. a typed byte -> the answer of a program that waits 2 012 053 machine cycles
#     (2.183 s on the chip) before it echoes the byte, idle and loaded;
#  3. the delay loop of 1. while a byte is typed every 200 ms (the program does not
#     read them): each makes the core run a stretch again, which must not make the
#     chip run fast or slow;
#  4. the processor time of boardsim while a program runs paced for 10 s, beside the
#     processor time s51 (sdcc-ucsim, if installed) takes to simulate the same 10 s of
#     chip time flat out, with nothing paced: the least the old board could cost.
# Times come from boardsim's own log (microsecond stamps at the pty).
# CHIP_PACING_PARTS picks some of "loop answer typing cpu" (default all four).
# Needs VK_BIN_DIR/boardsim.
set -euo pipefail
bin=${VK_BIN_DIR:-build}
board=$bin/boardsim
if [ ! -x "$board" ]; then echo "chip_pacing: $board not built, skipped"; exit 0; fi
runs=${CHIP_PACING_RUNS:-3}
work=$(mktemp -d /tmp/vk-chip-pacing-XXXXXX)
pid=
loaders=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for l in "${loaders[@]}"; do kill "$l" 2>/dev/null || true; done
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Sends 'A', runs 32 x 256 x 256 times "nop; djnz r0" (6 316 128 machine cycles with
# the outer loops), sends 'B' and stops.
loop='\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E\x74\x41\xC2\x99\xF5\x99\x30\x99\xFD\x7A\x20\x79\x00\x78\x00\x00\xD8\xFD\xD9\xF9\xDA\xF5\x74\x42\xC2\x99\xF5\x99\x30\x99\xFD\x80\xFE'
loopCycles=6316128
# Waits for a byte, then 16 x 250 x 250 times "djnz r0" (2 012 053 machine cycles from
# the received byte to the echo's start), echoes it, and waits again.
wait='\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E\x30\x98\xFD\xC2\x98\xE5\x99\x7A\x10\x79\xFA\x78\xFA\xD8\xFE\xD9\xFA\xDA\xF6\xC2\x99\xF5\x99\x30\x99\xFD\x80\xE4'
waitCycles=2012053

waitlog() {  # waitlog N PATTERN: until the log has N such lines (at most ~40 s)
  for _ in $(seq 4000); do
    [ "$(grep -c -- "$2" "$work/board.log" 2>/dev/null || true)" -ge "$1" ] && return 0
    sleep 0.01
  done
  echo "chip_pacing: timed out waiting for '$2'" >&2; return 1
}
start_board() {  # start_board PROGRAM
  rm -f "$work/board.log"
  "$board" stream --run --gap 100 --log "$work/board.log" >"$work/board.out" 2>"$work/board.err" &
  pid=$!
  for _ in $(seq 500); do [ -s "$work/board.out" ] && break; sleep 0.01; done
  exec 3<>"$(head -n1 "$work/board.out")"
  printf "$1" >&3
  waitlog 1 'note program started'
}
stop_board() { exec 3>&-; kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }
cpu() { awk '{print $14+$15}' "/proc/$1/stat"; }

loop_run() {  # loop_run LABEL [TYPED]: TYPED bytes, one every 200 ms, during the loop
  start_board "$loop"
  if [ -n "${2:-}" ]; then
    waitlog 1 ' out 41'
    for _ in $(seq "$2"); do printf 'x' >&3; sleep 0.2; done
  fi
  waitlog 1 ' out 42'
  awk -v nc=$loopCycles -v l="$1" '$2=="out" && $3=="41"{a=$1} $2=="out" && $3=="42"{b=$1}
    END{chip=nc/921600; s=(b-a)/1000; printf "%s: delay loop of %.3f s on the chip took %.4f s (%+.3f %%)\n", l, chip, s, (s/chip-1)*100}' "$work/board.log"
  grep -h 'note host too slow\|note back to' "$work/board.log" | sed 's/^/    /' || true
  stop_board
}

echo "simulated board pacing: boardsim on its 8052 core, $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
busy=$(( $(nproc) / 2 ))
load_on() { for _ in $(seq "$busy"); do (while :; do :; done) & loaders+=($!); done; sleep 1; }
load_off() { for l in "${loaders[@]}"; do kill "$l" 2>/dev/null || true; done; loaders=(); }

part() { case " ${CHIP_PACING_PARTS:-loop answer cpu typing} " in *" $1 "*) return 0;; esac; return 1; }

if part loop; then
  for i in $(seq "$runs"); do loop_run "run $i"; done
  load_on
  loop_run "loaded by $busy busy loops (load $(cut -d' ' -f1 /proc/loadavg))"
  load_off
fi

answer_runs() {  # answer_runs LABEL: typed byte -> answer, $runs bytes
  start_board "$wait"
  for i in $(seq "$runs"); do
    printf 'a' >&3
    waitlog "$i" ' out 61'
    sleep 0.3
  done
  awk -v nc=$waitCycles -v l="$1" '$2=="in" && $3=="61"{t=$1} $2=="out" && $3=="61" && t{d=$1-t; s+=d; n++; if(d>m)m=d; if(!mn||d<mn)mn=d; t=0}
    END{chip=nc/921600*1000+2.1; printf "%s: typed byte -> answer, %.1f ms on the chip with the 9600 baud line: mean %.2f ms (%+.3f %%), %.2f-%.2f ms (%d bytes)\n", l, chip, s/n, (s/n/chip-1)*100, mn, m, n}' "$work/board.log"
  grep -h 'note host too slow\|note back to' "$work/board.log" | sed 's/^/    /' || true
  stop_board
}
if part answer; then
  answer_runs "idle"
  load_on
  answer_runs "loaded by $busy busy loops (load $(cut -d' ' -f1 /proc/loadavg))"
  load_off
fi
if part typing; then
  loop_run "typing a byte every 200 ms, 30 bytes" 30
fi
part cpu || exit 0

# Processor time over 10 s of the wait program paced (it polls its receive flag, two
# machine cycles an instruction), then the same 10 s of chip time (4 608 000
# instructions) simulated by s51 on its own, flat out, with its serial port on
# /dev/null.
start_board "$wait"
sleep 1
a0=$(cpu "$pid"); t0=$(date +%s.%N)
sleep 10
a1=$(cpu "$pid"); t1=$(date +%s.%N)
stop_board
awk -v a=$((a1-a0)) -v t0="$t0" -v t1="$t1" -v k="$(getconf CLK_TCK)" 'BEGIN{w=t1-t0;
  printf "processor time over %.1f s of the chip paced: boardsim %.3f s (%.2f %% of a core)\n", w, a/k, a/k/w*100}'
if ! command -v s51 >/dev/null; then echo "  (s51 not installed: no flat run beside it)"; exit 0; fi
printf "$wait" | od -An -v -tx1 | tr -s ' \n' '  ' | awk '  # the image as Intel HEX
  function byte(x) { return (index(H, substr(x, 1, 1)) - 1) * 16 + index(H, substr(x, 2, 1)) - 1 }
  BEGIN { H = "0123456789abcdef" }
  {
  for (i = 1; i <= NF; i += 16) {
    n = 0; rec = ""; sum = 0
    for (j = i; j < i + 16 && j <= NF; j++) { rec = rec toupper($j); sum += byte($j); n++ }
    a = i - 1; sum += n + int(a / 256) + a % 256
    printf ":%02X%04X00%s%02X\n", n, a, rec, (256 - sum % 256) % 256
  }
  print ":00000001FF" }' >"$work/wait.ihx"
TIMEFORMAT='%U %S'
printf 'step 4608000\nquit\n' >"$work/flat.cmd"
flat=$( { time s51 -X 11059200 -S in=/dev/null,out=/dev/null "$work/wait.ihx" <"$work/flat.cmd" >"$work/flat.out" 2>&1; } 2>&1 )
grep -q 'Simulated 1105' "$work/flat.out" || { echo "chip_pacing: the flat run did not simulate 10 s:" >&2; tail -n3 "$work/flat.out" >&2; }
awk -v flat="$flat" -v a=$((a1-a0)) -v k="$(getconf CLK_TCK)" 'BEGIN{split(flat, f, " "); fl=f[1]+f[2];
  printf "the same 10 s of chip time simulated by s51 %s flat out (no pacing): %.2f s; boardsim paced / s51 flat = %.3f\n", "'"$(s51 -v 2>&1 | head -n1 | awk '{print $2}')"'", fl, a/k/fl}'

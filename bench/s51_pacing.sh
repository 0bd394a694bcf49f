#!/usr/bin/env bash
# Figures of the simulated board's pacing (boardsim --run with s51):
#  1. a counted delay loop (6 316 128 machine cycles, 6.853 s on an 8051 at
#     11.0592 MHz) timed between the bytes the program sends before and after it,
#     several runs, then one with the host loaded by busy loops on half its cores;
#  2. a typed byte -> the answer of a program that waits 2 012 053 machine cycles
#     (2.183 s on the chip) before it echoes the byte;
#  3. the processor time of boardsim and s51 while a program runs paced for 10 s,
#     against the processor time s51 takes to simulate the same 10 s of the chip's
#     time flat out (one console step, nothing paced), and against that same flat run
#     stopped and continued in the paced run's rhythm (as many holds, the same share
#     of real time running): what running in short stretches costs on this host.
#  4. the delay loop of 1. while a byte is typed every 200 ms (the program does not
#     read them): typed bytes set the chip's time back to meet them, and that must not
#     make the chip run fast.
# Runs 1 and 2 are repeated with the host loaded by busy loops on half its cores.
# Times come from boardsim's own log (microsecond stamps at the pty).
# S51_PACING_PARTS picks some of "loop answer cpu typing" (default all four).
# S51_PACING_RHYTHM_HOLDS: see part 3 below.
# Needs VK_BIN_DIR/boardsim and s51 (package sdcc-ucsim).
set -euo pipefail
bin=${VK_BIN_DIR:-build}
board=$bin/boardsim
if [ ! -x "$board" ]; then echo "s51_pacing: $board not built, skipped"; exit 0; fi
if ! command -v s51 >/dev/null; then echo "s51_pacing: s51 not installed (package sdcc-ucsim), skipped"; exit 0; fi
runs=${S51_PACING_RUNS:-3}
work=$(mktemp -d /tmp/vk-s51-pacing-XXXXXX)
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
  echo "s51_pacing: timed out waiting for '$2'" >&2; return 1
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
    END{chip=nc/921600; s=(b-a)/1000; printf "%s: delay loop of %.3f s on the chip took %.3f s (%+.2f %%)\n", l, chip, s, (s/chip-1)*100}' "$work/board.log"
  grep -h 'note host too slow\|note back to' "$work/board.log" | sed 's/^/    /' || true
  stop_board
}

echo "simulated board pacing: s51 $(s51 -v 2>&1 | head -n1 | awk '{print $2}'), $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
busy=$(( $(nproc) / 2 ))
load_on() { for _ in $(seq "$busy"); do (while :; do :; done) & loaders+=($!); done; sleep 1; }
load_off() { for l in "${loaders[@]}"; do kill "$l" 2>/dev/null || true; done; loaders=(); }

part() { case " ${S51_PACING_PARTS:-loop answer cpu typing} " in *" $1 "*) return 0;; esac; return 1; }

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
    END{chip=nc/921600*1000+2.1; printf "%s: typed byte -> answer, %.1f ms on the chip with the 9600 baud line: mean %.1f ms (%+.2f %%), %.1f-%.1f ms (%d bytes)\n", l, chip, s/n, (s/n/chip-1)*100, mn, m, n}' "$work/board.log"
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
s51pid=$(pgrep -P "$pid" | head -n1)
# A held s51 gives up the processor once per hold (SIGSTOP), and it hardly ever
# waits otherwise: its voluntary context switches count the holds.
holds() { awk '/^voluntary_ctxt_switches/{print $2}' "/proc/$1/status"; }
a0=$(cpu "$pid"); s0=$(cpu "$s51pid"); h0=$(holds "$s51pid"); t0=$(date +%s.%N)
sleep 10
a1=$(cpu "$pid"); s1=$(cpu "$s51pid"); h1=$(holds "$s51pid"); t1=$(date +%s.%N)
stop_board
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
grep -q 'Simulated 1105' "$work/flat.out" || { echo "s51_pacing: the flat run did not simulate 10 s:" >&2; tail -n3 "$work/flat.out" >&2; }

# The same flat run in the paced run's rhythm: continued for its share of each
# period (its flat processor time spread over the paced run's holds), stopped for
# the rest. The waits are read timeouts on a pipe nobody writes, not sleep processes,
# and s51 runs under a shell of its own whose `times` reports s51's processor time only.
# S51_PACING_RHYTHM_HOLDS sets another number of holds per 10 s, to see how the cost
# of running in stretches depends on their length.
nholds=${S51_PACING_RHYTHM_HOLDS:-$((h1-h0))}
[ "$nholds" -gt 0 ] || nholds=1
read -r on off < <(awk -v t0="$t0" -v t1="$t1" -v n="$nholds" -v flat="$flat" \
  'BEGIN{split(flat, f, " "); on=(f[1]+f[2])/n; printf "%.4f %.4f\n", on, (t1-t0)/n-on}')
mkfifo "$work/never"
exec 4<>"$work/never"
bash -c 's51 -X 11059200 -S in=/dev/null,out=/dev/null "$1" <"$2" >"$3" 2>&1; times' rhythm \
  "$work/wait.ihx" "$work/flat.cmd" "$work/rhythm.out" >"$work/rhythm.times" &
wrapper=$!
rs51=
for _ in $(seq 500); do rs51=$(pgrep -P "$wrapper" | head -n1); [ -n "$rs51" ] && break; sleep 0.01; done
stops=0
while [ -n "$rs51" ] && kill -0 "$rs51" 2>/dev/null; do
  read -r -t "$on" -u 4 _ || true
  kill -STOP "$rs51" 2>/dev/null || break
  read -r -t "$off" -u 4 _ || true
  kill -CONT "$rs51" 2>/dev/null || true
  stops=$((stops + 1))
done
wait "$wrapper" || true
exec 4>&-
grep -q 'Simulated 1105' "$work/rhythm.out" || { echo "s51_pacing: the flat run in the paced rhythm did not simulate 10 s:" >&2; tail -n3 "$work/rhythm.out" >&2; }
# `times` prints the shell's own times, then its children's as "XmY.YYYs XmY.YYYs".
rhythm=$(awk 'NR==2{split($0, t, /[ms ]+/); print t[1]*60+t[2], t[3]*60+t[4]}' "$work/rhythm.times")

awk -v a=$((a1-a0)) -v s=$((s1-s0)) -v t0="$t0" -v t1="$t1" -v k="$(getconf CLK_TCK)" -v flat="$flat" \
    -v h=$((h1-h0)) -v rhythm="$rhythm" -v stops="$stops" -v on="$on" -v off="$off" 'BEGIN{w=t1-t0;
  split(flat, f, " "); fl=f[1]+f[2]; split(rhythm, r, " "); rh=r[1]+r[2];
  printf "processor time over %.1f s of paced simulation: s51 %.2f s (%.1f %% of a core), boardsim %.2f s (%.1f %%), together %.2f s; s51 held %d times\n", w, s/k, s/k/w*100, a/k, a/k/w*100, (a+s)/k, h
  printf "the same 10 s of chip time simulated by s51 flat out: %.2f s; paced / flat = %.2f\n", fl, (a+s)/k/fl
  printf "that flat run stopped and continued %d times (%.1f ms running, %.1f ms stopped): %.2f s = %.2f x flat; paced / that = %.2f\n", stops, on*1000, off*1000, rh, rh/fl, (a+s)/k/rh}'

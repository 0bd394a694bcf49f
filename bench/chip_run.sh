#!/usr/bin/env bash
# Figures of the simulated board (boardsim --run on the kit's 8052 core):
#  1. time from the last downloaded byte to the program's first answer, for the
#     stream receiver's default pause (500 ms) and a short one (100 ms);
#  2. the answer time of a running program to one typed byte;
#  3. the core's speed flat out (bench_chip, no pacing) against s51's on the same
#     loop (sdcc-ucsim, if installed), in machine cycles per second against the
#     921,600 of an 8052 at 11.0592 MHz.
# The times of 1 and 2 come from boardsim's own log (microsecond stamps at the pty).
# Needs VK_BIN_DIR/boardsim and VK_BIN_DIR/bench_chip.
set -euo pipefail
bin=${VK_BIN_DIR:-build}
board=$bin/boardsim
if [ ! -x "$board" ]; then echo "chip_run: $board not built, skipped"; exit 0; fi
work=$(mktemp -d /tmp/vk-chip-bench-XXXXXX)
pid=
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Sends "OK" at start, then answers each byte with byte + 2 (9600 baud, timer 1).
banner='\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E\x74\x4F\x11\x26\x74\x4B\x11\x26\x30\x98\xFD\xC2\x98\xE5\x99\x24\x02\x11\x26\x80\xF3\xC2\x99\xF5\x99\x30\x99\xFD\x22'
# Sends 'A', runs 32 x 256 x 256 times "nop; djnz r0" (with the outer loops
# 4,210,752 instructions, 6,316,128 machine cycles), then sends 'B' and stops.
speed='\x75\x81\x30\x75\x89\x20\x75\x8D\xFD\x75\x8B\xFD\x75\x98\x50\xD2\x8E\x74\x41\xC2\x99\xF5\x99\x30\x99\xFD\x7A\x20\x79\x00\x78\x00\x00\xD8\xFD\xD9\xF9\xDA\xF5\x74\x42\xC2\x99\xF5\x99\x30\x99\xFD\x80\xFE'
speedInstr=4210752
speedCycles=6316128

# waits until the log has N lines matching PATTERN (at most ~20 s)
waitlog() {
  for _ in $(seq 2000); do
    [ "$(grep -c -- "$2" "$work/board.log" 2>/dev/null || true)" -ge "$1" ] && return 0
    sleep 0.01
  done
  echo "chip_run: timed out waiting for '$2'" >&2; cat "$work/board.err" >&2; return 1
}

start_board() {  # start_board GAP_MS
  "$board" stream --run --gap "$1" --log "$work/board.log" >"$work/board.out" 2>"$work/board.err" &
  pid=$!
  for _ in $(seq 500); do [ -s "$work/board.out" ] && break; sleep 0.01; done
  dev=$(head -n1 "$work/board.out")
  exec 3<>"$dev"
}
stop_board() {
  exec 3>&-
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
}
# time (ms) of the last "in" line before the first program start, and of the first
# "out" line after it
first_answer_ms() {
  awk '$2=="in"{lastin=$1} $2=="note" && $3=="program"{started=1; start=$1; next}
       started && $2=="out"{printf "%.1f %.1f\n", $1-lastin, start-lastin; exit}' "$work/board.log"
}

echo "simulated board on its 8052 core: $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
for gap in 500 100; do
  sum=0; runs=5; starts=0
  for i in $(seq $runs); do
    start_board "$gap"
    printf "$banner" >&3
    waitlog 1 'note program started'
    waitlog 1 ' out '
    read -r ms st <<<"$(first_answer_ms)"
    sum=$(awk -v a="$sum" -v b="$ms" 'BEGIN{print a+b}')
    starts=$(awk -v a="$starts" -v b="$st" 'BEGIN{print a+b}')
    stop_board
    rm -f "$work/board.log"
  done
  awk -v s="$sum" -v t="$starts" -v n=$runs -v g=$gap 'BEGIN{
    printf "last downloaded byte -> first answer, --gap %d: %.1f ms (program started after %.1f ms; mean of %d)\n", g, s/n, t/n, n}'
done

# answer time to typed bytes of the running program
start_board 500
printf "$banner" >&3
waitlog 1 'note program started'
waitlog 1 ' out '
for i in $(seq 20); do printf 'A' >&3; waitlog $i ' out 43'; sleep 0.6; done
awk '$2=="in" && $3=="41"{t=$1} $2=="out" && $3=="43" && t{d=$1-t; s+=d; n++; if(d>m)m=d; t=0}
     END{printf "typed byte -> answer: mean %.2f ms, max %.2f ms (%d bytes, 600 ms apart)\n", s/n, m, n}' "$work/board.log"
stop_board
rm -f "$work/board.log"

# flat speed: the core on the same loop, and s51 on it
if [ -x "$bin/bench_chip" ]; then
  "$bin/bench_chip" --benchmark_filter='DelayLoop' --benchmark_min_time=1 2>/dev/null |
    awk '/DelayLoop/{for(i=1;i<=NF;i++) if($i ~ /^cycles\/s=/){v=$i; sub("cycles/s=","",v); sub("/s$","",v); m=v; u=1;
      if(m ~ /G$/){u=1e9} else if(m ~ /M$/){u=1e6} else if(m ~ /k$/){u=1e3}; sub(/[GMk]$/,"",m);
      printf "core speed flat out (bench_chip, the delay loop): %.1f M machine cycles/s = %.0f x the chip\n", m*u/1e6, m*u/921600}}'
fi
if command -v s51 >/dev/null; then
  printf "$speed" | od -An -v -tx1 | tr -s ' \n' '  ' | awk '
    function byte(x) { return (index(H, substr(x, 1, 1)) - 1) * 16 + index(H, substr(x, 2, 1)) - 1 }
    BEGIN { H = "0123456789abcdef" }
    { for (i = 1; i <= NF; i += 16) {
        n = 0; rec = ""; sum = 0
        for (j = i; j < i + 16 && j <= NF; j++) { rec = rec toupper($j); sum += byte($j); n++ }
        a = i - 1; sum += n + int(a / 256) + a % 256
        printf ":%02X%04X00%s%02X\n", n, a, rec, (256 - sum % 256) % 256 }
      print ":00000001FF" }' >"$work/speed.ihx"
  printf 'step %d\nquit\n' "$speedInstr" >"$work/flat.cmd"
  TIMEFORMAT='%R'
  secs=$( { time s51 -X 11059200 -S in=/dev/null,out=/dev/null "$work/speed.ihx" <"$work/flat.cmd" >"$work/flat.out" 2>&1; } 2>&1 )
  awk -v s="$secs" -v nc=$speedCycles -v v="$(s51 -v 2>&1 | head -n1 | awk '{print $2}')" 'BEGIN{
    printf "s51 %s flat out on the same loop: %.1f M machine cycles/s = %.1f x the chip\n", v, nc/s/1e6, nc/s/921600}'
fi

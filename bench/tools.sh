#!/usr/bin/env bash
# The board tools as programs over a pseudo-terminal against boardsim:
#  1. sendfile with pause 0: bytes per second;
#  2. romdump's whole run against boardsim basic;
#  3. CPU time of echotest while the line stays silent for 10 s;
# and over the network:
#  4. sendfile with pause 0 over RFC 2217 to boardsim --listen;
#  5. the byte terminal's round trip (a byte out, its echo back) over the pty, and over
#     ser2net in front of the same pty (skipped when ser2net is not installed).
set -euo pipefail
bin=${VK_BIN_DIR:?set VK_BIN_DIR to the folder with the programs}
work=$(mktemp -d)
BOARD=""
SER2NET=""
cleanup() {
  [ -n "$BOARD" ] && kill "$BOARD" 2>/dev/null && wait "$BOARD" 2>/dev/null || true
  [ -n "$SER2NET" ] && kill "$SER2NET" 2>/dev/null && wait "$SER2NET" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_board() {
  "$bin/boardsim" "$@" > "$work/board.out" 2> "$work/board.err" &
  BOARD=$!
  for _ in $(seq 250); do
    DEV=$(head -n 1 "$work/board.out" 2>/dev/null || true)
    [ -n "$DEV" ] && return 0
    sleep 0.02
  done
  echo "boardsim did not start: $(cat "$work/board.err")" >&2
  exit 1
}
stop_board() {
  kill "$BOARD" 2>/dev/null || true
  wait "$BOARD" 2>/dev/null || true
  BOARD=""
}
now() { date +%s.%N; }

# 1. sendfile, 4 MiB, pause 0. Its reset and closing pulses take a fixed 700 ms, which
#    the byte phase leaves out. run_sendfile LABEL BOARDSIM-ARGS...
size=$((4 * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/big.bin"
run_sendfile() {
  local label=$1; shift
  rm -f "$work/got.bin"
  start_board stream "$@" --image "$work/got.bin"
  t0=$(now)
  COM2="$DEV" "$bin/sendfile" "$work/big.bin" 0 < /dev/null > /dev/null
  t1=$(now)
  for _ in $(seq 200); do [ -f "$work/got.bin" ] && break; sleep 0.05; done
  stop_board
  cmp -s "$work/big.bin" "$work/got.bin" && same=yes || same=NO
  awk -v l="$label" -v s="$size" -v a="$t0" -v b="$t1" -v same="$same" 'BEGIN {
    total = b - a; bytes = total - 0.7;
    printf "sendfile pause 0%s: %d bytes in %.3f s (%.3f s without the 700 ms of pulses): %.0f B/s; received intact: %s\n",
           l, s, total, bytes, s / bytes, same }'
}
run_sendfile "" --gap 1500

# 2. romdump against the simulated interpreter.
start_board basic
cd "$work"
t0=$(now)
COM2="$DEV" "$bin/romdump" < /dev/null > /dev/null
t1=$(now)
cd - > /dev/null
stop_board
awk -v a="$t0" -v b="$t1" -v n="$(stat -c %s "$work/BASIC52.BIN")" 'BEGIN {
  printf "romdump whole run: %.2f s for %d bytes (%.2f ms per query; 6 ms of it are the three 2 ms flush waits)\n",
         b - a, n, (b - a) * 1000 / 8192 }'

# 3. echotest on a silent line (a stream receiver never answers) for 10 s.
start_board stream
TIMEFORMAT='%R %U %S'
cpu=$( { time ( (sleep 10; echo) | COM2="$DEV" "$bin/echotest" > /dev/null ) ; } 2>&1 )
stop_board
echo "$cpu" | awk '{ printf "echotest, silent line: %.2f s wall, %.3f s CPU (user %.3f + system %.3f)\n",
                     $1, $2 + $3, $2, $3 }'

# 4. sendfile over RFC 2217, the same 4 MiB (the framing ends the transfer).
run_sendfile " over rfc2217 (loopback)" --listen 0

# 5. The byte terminal's round trip, pty and ser2net.
start_board echo
printf 'pty:     '; "$bin/roundtrip" "$DEV" 500
if command -v ser2net > /dev/null; then
  # Once as installed, once without ser2net's wait for more characters (chardelay),
  # which holds bytes from the device for a few character times before sending them on.
  for options in "" "  options:\n    chardelay: false\n"; do
    port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf "connection: &con0\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n$options" \
      "$port" "$DEV" > "$work/ser2net.yaml"
    ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" > /dev/null 2>&1 &
    SER2NET=$!
    for _ in $(seq 250); do (: < "/dev/tcp/127.0.0.1/$port") 2> /dev/null && break; sleep 0.02; done
    if [ -z "$options" ]; then printf 'ser2net: '; else printf 'ser2net, chardelay false: '; fi
    "$bin/roundtrip" "rfc2217://127.0.0.1:$port" 500
    kill "$SER2NET"; wait "$SER2NET" 2> /dev/null || true; SER2NET=""
  done
else
  echo "ser2net: not installed, round trip through it not measured"
fi
stop_board

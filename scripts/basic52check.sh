#!/usr/bin/env bash
# Checks quorbel, romdump and portdemo against an interpreter image on the simulated
# board (`boardsim basic --rom IMAGE`, the kit's 8052 at the chip's pace), as a user
# with their own BASIC52.BIN can run it:
#   - the image signs on after the first blank at 9600 baud and at another rate (over
#     boardsim --listen, where the PC's baud rate reaches the chip's pins);
#   - at each line latency (boardsim --latency, 0 and 16 ms by default):
#       portdemo shows " 15" and exits 0;
#       romdump's copy equals the image byte for byte;
#       quorbel's F3 sends a 13-line file and the interpreter stores every line (F4
#       lists all 13 back), and F4 keeps every listed line whole, one of them longer
#       than 78 characters (saved by F2 and compared).
# Prints PASS or FAIL per check and exits 0 only when all passed.
#
#   scripts/basic52check.sh [--bin DIR] [--latency "0 16"] [--rate BAUD]
#                           [--romdump-bytes N] IMAGE
#
# --bin: the folder with the programs (default: build, as `make build` leaves them, or
# VK_BIN_DIR). --rate: the other baud rate of the sign-on check (default 4800).
# --romdump-bytes: compare only the first N bytes (romdump is stopped once it has them
# in BASIC52.BIN.part): a whole copy at the chip's pace takes about 9 minutes without
# latency and far longer behind 16 ms, where every echoed character waits for the
# adapter. Needs tmux for the quorbel checks.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${VK_BIN_DIR:-$here/build}
latencies="0 16"
rate=4800
dumpBytes=8192
image=""
usage() { echo "usage: $0 [--bin DIR] [--latency \"MS ...\"] [--rate BAUD] [--romdump-bytes N] IMAGE" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=${2:?}; shift 2 ;;
    --latency) latencies=${2:?}; shift 2 ;;
    --rate) rate=${2:?}; shift 2 ;;
    --romdump-bytes) dumpBytes=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) [ -z "$image" ] || usage; image=$1; shift ;;
  esac
done
[ -n "$image" ] || usage
[ -r "$image" ] || { echo "basic52check: $image: cannot be read" >&2; exit 2; }
image=$(cd "$(dirname "$image")" && pwd)/$(basename "$image")
size=$(stat -c %s "$image")
[ "$size" -eq 8192 ] || { echo "basic52check: $image: $size bytes, an interpreter image has 8192" >&2; exit 2; }
case $dumpBytes in ''|*[!0-9]*) usage ;; esac
[ "$dumpBytes" -ge 1 ] && [ "$dumpBytes" -le 8192 ] || usage
bin=$(cd "$bin" 2> /dev/null && pwd) || { echo "basic52check: no folder $bin" >&2; exit 2; }
for p in boardsim romdump portdemo quorbel; do
  [ -x "$bin/$p" ] || { echo "basic52check: $bin/$p: not built (make build, or --bin DIR)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/basic52check-XXXXXX")
sock=basic52check-$$
BOARD=""
TOOL=""
stop_board() {
  [ -n "$BOARD" ] && { kill "$BOARD" 2> /dev/null; wait "$BOARD" 2> /dev/null; }
  BOARD=""
}
cleanup() {
  [ -n "$TOOL" ] && { kill "$TOOL" 2> /dev/null; wait "$TOOL" 2> /dev/null; }
  stop_board
  tmux -L "$sock" kill-server 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
report() {  # PASS|FAIL name detail
  if [ "$1" = PASS ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  printf '%s  %s: %s\n' "$1" "$2" "$3"
}
# A fresh board (the interpreter starts at reset and waits for its first blank); its
# device or address in DEV.
start_board() {
  stop_board
  : > "$work/board.out"
  "$bin/boardsim" basic --rom "$image" "$@" > "$work/board.out" 2> "$work/board.err" &
  BOARD=$!
  DEV=""
  for _ in $(seq 250); do
    DEV=$(head -n 1 "$work/board.out" 2> /dev/null)
    [ -n "$DEV" ] && return 0
    sleep 0.02
  done
  echo "basic52check: boardsim did not start: $(cat "$work/board.err")" >&2
  exit 1
}

# ---- the sign-on, at 9600 and at --rate: an RFC 2217 client sets the baud rate, then
# sends the blank the interpreter times.
signon() {
  local baud=$1 port hex
  start_board --listen 0
  port=${DEV##*:}
  hex=$(printf '%08x' "$baud" | sed 's/../\\x&/g')
  if ! exec 3<> "/dev/tcp/127.0.0.1/$port"; then
    report FAIL "sign-on at $baud baud" "cannot connect to $DEV"
    return
  fi
  # IAC WILL COM-PORT-OPTION, IAC SB COM-PORT-OPTION SET-BAUDRATE value IAC SE
  printf "\xff\xfb\x2c\xff\xfa\x2c\x01$hex\xff\xf0" >&3
  sleep 0.3
  printf ' ' >&3
  timeout 2 cat <&3 > "$work/signon" 2> /dev/null
  exec 3>&-
  stop_board
  # Telnet's own bytes (IAC ...) come first; the interpreter's text after them.
  local text
  text=$(tr -d '\000\377' < "$work/signon" | tr -c '[:print:]\r\n' '?' | tr -d '\r')
  if printf '%s' "$text" | grep -q '^READY$' && printf '%s' "$text" | grep -q '^\*.*\*$'; then
    report PASS "sign-on at $baud baud" "$(printf '%s' "$text" | grep '^\*.*\*$' | head -1), READY"
  else
    report FAIL "sign-on at $baud baud" "no sign-on and READY after the blank, got: $(printf '%s' "$text" | tr '\n' '|' | cut -c1-120)"
  fi
}
signon 9600
signon "$rate"

# ---- portdemo
check_portdemo() {
  local l=$1 rc out
  start_board --latency "$l"
  printf ' ' > "$DEV"  # the blank the interpreter times
  sleep 0.5
  COM2="$DEV" timeout 60 "$bin/portdemo" < /dev/null > "$work/portdemo.out" 2> "$work/portdemo.err"
  rc=$?
  out=$(cat "$work/portdemo.out")
  if [ $rc -eq 0 ] && [ "$out" = " 15" ]; then
    report PASS "portdemo, $l ms latency" "shows ' 15', exit status 0"
  else
    report FAIL "portdemo, $l ms latency" "exit status $rc, shows '$out' $(tr '\n' ' ' < "$work/portdemo.err")"
  fi
  stop_board
}

# ---- romdump (it sends its own blank)
check_romdump() {
  local l=$1 rc got
  start_board --latency "$l"
  rm -f "$work/BASIC52.BIN" "$work/BASIC52.BIN.part"
  (cd "$work" && COM2="$DEV" exec "$bin/romdump" < /dev/null > romdump.out 2> romdump.err) &
  TOOL=$!
  while kill -0 "$TOOL" 2> /dev/null; do
    got=$(stat -c %s "$work/BASIC52.BIN.part" 2> /dev/null || echo 0)
    [ "$dumpBytes" -lt 8192 ] && [ "$got" -ge "$dumpBytes" ] && break
    sleep 0.2
  done
  if [ "$dumpBytes" -lt 8192 ]; then
    kill "$TOOL" 2> /dev/null
    wait "$TOOL" 2> /dev/null
    TOOL=""
    if [ "$(stat -c %s "$work/BASIC52.BIN.part" 2> /dev/null || echo 0)" -ge "$dumpBytes" ] &&
       cmp -s -n "$dumpBytes" "$work/BASIC52.BIN.part" "$image"; then
      report PASS "romdump, $l ms latency" "the first $dumpBytes bytes equal the image"
    else
      report FAIL "romdump, $l ms latency" "the first $dumpBytes bytes differ from the image or did not come: $(tail -c 300 "$work/romdump.err" | tr '\n' ' ')"
    fi
  else
    wait "$TOOL"
    rc=$?
    TOOL=""
    if [ $rc -eq 0 ] && cmp -s "$work/BASIC52.BIN" "$image"; then
      report PASS "romdump, $l ms latency" "BASIC52.BIN equals the image, 8192 bytes"
    else
      report FAIL "romdump, $l ms latency" "exit status $rc, $(cmp "$work/BASIC52.BIN" "$image" 2>&1 | head -1) $(tail -c 300 "$work/romdump.err" | tr '\n' ' ')"
    fi
  fi
  stop_board
}

# ---- quorbel F3 and F4, in tmux
T() { tmux -L "$sock" "$@"; }
screen() { T capture-pane -p -t q 2> /dev/null; }
wait_for() {  # text, timeout in tenths of a second
  local i=0
  until screen | grep -qF -- "$1"; do
    i=$((i + 1)); [ $i -gt "${2:-200}" ] && return 1
    sleep 0.1
  done
}
# The marker typed now shows in the editor only once quorbel takes keys again.
settle() {
  T send-keys -t q -l "~"
  wait_for "~" 600 || return 1
  T send-keys -t q BSpace
  sleep 0.3
}
# The file F3 sends, and what LIST makes of it: the number, blanks up to column 8, each
# ':' outside a string as " :  ".
for n in $(seq 1 12); do printf '%d PRINT "LINE %d"\r\n' $((n * 10)) "$n"; done > "$work/prog.txt"
long='130 FOR I=1 TO 3:PRINT I:NEXT I:A=1:B=2:C=3:REM '
while [ ${#long} -lt 78 ]; do long="${long}X"; done
printf '%s\r\n' "$long" >> "$work/prog.txt"
listed() {
  tr -d '\r' | awk '{
    n = $1; rest = substr($0, length(n) + 2); out = n
    do out = out " "; while (length(out) < 7)
    s = 0
    for (i = 1; i <= length(rest); i++) {
      c = substr(rest, i, 1)
      if (c == "\"") s = !s
      out = out ((c == ":" && !s) ? " :  " : c)
    }
    printf "%s\r\n", out
  }'
}
listed < "$work/prog.txt" > "$work/want.txt"
check_quorbel() {
  local l=$1 q=$work/q$1
  if ! command -v tmux > /dev/null; then
    report FAIL "quorbel F3, $l ms latency" "tmux is not installed"
    report FAIL "quorbel F4, $l ms latency" "tmux is not installed"
    return
  fi
  mkdir -p "$q"
  cp "$work/prog.txt" "$q/LONG.BAS"
  T new-session -d -s board -x 80 -y 25 "$bin/boardsim" basic --rom "$image" --latency "$l" --link "$q/com2"
  for _ in $(seq 100); do [ -e "$q/com2" ] && break; sleep 0.05; done
  T new-session -d -s q -x 80 -y 25 -c "$q" env COM2="$q/com2" "$bin/quorbel"
  local why=""
  wait_for "V. 1.1, May 1997" || why="quorbel did not start"
  if [ -z "$why" ]; then
    T send-keys -t q Space; wait_for "F1-Help" || why="no key loop"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q -l " "; T send-keys -t q Enter
    wait_for "READY" || why="the image did not sign on"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q F3; wait_for "LONG    .BAS" || why="no LONG.BAS in F3's picker"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q Right Enter; settle || why="the upload did not end"
  fi
  if [ -z "$why" ]; then
    screen | grep -q "Upload stopped\|with an error" && why="$(screen | grep "Upload stopped\|with an error" | head -1)"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q F4; settle || why="the listing did not end"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q F2; wait_for "Save as:" || why="no save dialog"
  fi
  if [ -z "$why" ]; then
    T send-keys -t q Enter  # over LONG.BAS, as listed
    for _ in $(seq 100); do cmp -s "$q/LONG.BAS" "$work/prog.txt" || break; sleep 0.05; done
    sleep 0.3
  fi
  T send-keys -t q Escape; sleep 0.2; T send-keys -t q y; sleep 0.3
  T kill-server 2> /dev/null
  if [ -n "$why" ]; then
    report FAIL "quorbel F3, $l ms latency" "$why"
    report FAIL "quorbel F4, $l ms latency" "$why"
    return
  fi
  # The saved text ends with the editor's empty last line.
  tr -d '\r' < "$q/LONG.BAS" | sed '/^$/d' > "$q/got.txt"
  tr -d '\r' < "$work/want.txt" > "$q/want.txt"
  local numbers wantNumbers
  numbers=$(awk '{ print $1 }' "$q/got.txt" | tr '\n' ' ')
  wantNumbers=$(awk '{ print $1 }' "$q/want.txt" | tr '\n' ' ')
  if [ "$numbers" = "$wantNumbers" ]; then
    report PASS "quorbel F3, $l ms latency" "all 13 lines stored (listed back: $numbers)"
  else
    report FAIL "quorbel F3, $l ms latency" "the interpreter holds lines $numbers, sent $wantNumbers"
  fi
  if cmp -s "$q/got.txt" "$q/want.txt"; then
    report PASS "quorbel F4, $l ms latency" "every line whole, the longest $(awk '{ print length }' "$q/got.txt" | sort -n | tail -1) characters"
  else
    report FAIL "quorbel F4, $l ms latency" "listed lines differ: $(diff "$q/want.txt" "$q/got.txt" | grep '^[<>]' | head -2 | tr '\n' ' ')"
  fi
}

for l in $latencies; do
  check_portdemo "$l"
  check_quorbel "$l"
  check_romdump "$l"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

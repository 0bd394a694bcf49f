#!/usr/bin/env bash
# quorbel figures in a real terminal (tmux) against `boardsim basic` on a pty:
#  1. CPU time of the whole process (all threads) while it sits 10 s in its key loop
#     with a silent line;
#  2. the time F4 takes to capture a 500-line program (upload by F3 first);
#  3. CPU time while a board prints without pause at 9600 baud (about 960 bytes/s, paced
#     by a small python3 board on a pty of its own) for 8 s.
# Needs VK_BIN_DIR (the build folder with quorbel and boardsim) and tmux.
set -euo pipefail
bin=${VK_BIN_DIR:?VK_BIN_DIR must name the build folder}
# The programs of `make build`, or those of the benchmark build beside them.
for dir in "$bin" "$bin/bench"; do
  quorbel=$dir/quorbel
  boardsim=$dir/boardsim
  [ -x "$quorbel" ] && [ -x "$boardsim" ] && break
done
if [ ! -x "$quorbel" ] || [ ! -x "$boardsim" ]; then
  echo "quorbel bench: skipped, quorbel and boardsim are not built in $bin"
  exit 0
fi
command -v tmux >/dev/null || { echo "quorbel bench: skipped, tmux is not installed"; exit 0; }

sock=quorbel-bench-$$
work=$(mktemp -d)
cleanup() { tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
T() { tmux -L "$sock" "$@"; }
screen() { T capture-pane -p -t q; }
wait_for() {  # text, timeout in tenths of a second
  local i=0
  until screen | grep -qF -- "$1"; do
    i=$((i + 1)); [ $i -gt "${2:-100}" ] && { echo "quorbel bench: no '$1' on the screen"; screen; exit 1; }
    sleep 0.1
  done
}
# CPU time of all threads of a process in ns (scheduler statistics).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{t += $1} END {print t}'; }

T new-session -d -s board -x 80 -y 25 "$boardsim" basic --link "$work/com2"
for _ in $(seq 50); do [ -e "$work/com2" ] && break; sleep 0.1; done
T new-session -d -s q -x 80 -y 25 -c "$work" env COM2="$work/com2" "$quorbel"
wait_for "V. 1.1, May 1997"
T send-keys -t q Space
wait_for "F1-Help"
pid=$(pgrep -f "^$quorbel\$" | head -1)

# 1. Idle: the line is silent until something is sent.
sleep 1
a=$(cpu_ns "$pid"); sleep 10; b=$(cpu_ns "$pid")
awk -v ns=$((b - a)) 'BEGIN { printf "quorbel idle 10 s in the key loop: %.4f s CPU\n", ns / 1e9 }'

# 2. F4 of 500 lines. The board first learns its baud rate from a blank, then gets the
# program by F3.
T send-keys -t q -l " "; T send-keys -t q Enter
wait_for "READY"
for i in $(seq 1 500); do printf '%d PRINT "LINE %d"\r\n' $((i * 10)) "$i"; done > "$work/P500.BAS"
T send-keys -t q F3
wait_for "P500    .BAS"
T send-keys -t q Right Enter
# F3 ends when a typed marker shows in the editor.
T send-keys -t q -l "~"
wait_for "~" 600
T send-keys -t q BSpace
sleep 0.3
start=$(date +%s%N)
T send-keys -t q F4
T send-keys -t q -l "~"   # read by the key loop only after F4 has ended
until screen | grep -qF "~"; do sleep 0.01; done
end=$(date +%s%N)
screen | grep -qF '5000 PRINT "LINE 500"' || { echo "quorbel bench: listing incomplete"; screen; exit 1; }
awk -v ns=$((end - start)) 'BEGIN { printf "quorbel F4 of a 500-line program: %.3f s (of which 1.010 s is the silence that ends it)\n", ns / 1e9 }'
T send-keys -t q BSpace Escape; sleep 0.2; T send-keys -t q y
sleep 0.5

# 3. A board that prints 960 bytes a second.
command -v python3 >/dev/null || { echo "quorbel bench: python3 missing, no streaming figure"; exit 0; }
cat > "$work/pace.py" <<'PY'
import os, sys, time, tty
m, s = os.openpty()
tty.setraw(m); tty.setraw(s)
os.symlink(os.ttyname(s), sys.argv[1])
while not os.path.exists(sys.argv[2]):
    time.sleep(0.05)
t0 = time.time(); n = 0
while time.time() < t0 + float(sys.argv[3]):
    n += 1
    os.write(m, b'x' if n % 70 else b'\r\n')
    d = t0 + n * 0.00104 - time.time()
    if d > 0:
        time.sleep(d)
PY
python3 "$work/pace.py" "$work/com3" "$work/go" 12 &
for _ in $(seq 50); do [ -e "$work/com3" ] && break; sleep 0.1; done
T new-session -d -s q3 -x 80 -y 25 -c "$work" env COM3="$work/com3" "$quorbel" 3
sleep 0.5
T send-keys -t q3 Space
sleep 0.5
pid3=$(pgrep -f "^$quorbel 3\$" | head -1)
touch "$work/go"
sleep 2
a=$(cpu_ns "$pid3"); sleep 8; b=$(cpu_ns "$pid3")
awk -v ns=$((b - a)) 'BEGIN { printf "quorbel showing 960 bytes/s for 8 s: %.3f s CPU (%.1f %% of a core)\n", ns / 1e9, ns / 8e7 }'
T send-keys -t q3 Escape; sleep 0.2; T send-keys -t q3 y
wait

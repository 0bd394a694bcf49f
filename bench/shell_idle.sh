#!/usr/bin/env bash
# Processor time velko uses while it waits 10 s at the menu bar (mouse tick included),
# run in a real terminal (tmux). Prints user+system seconds over the 10 s.
set -euo pipefail
bin=${VK_BIN_DIR:-build}
velko=$bin/velko
[ -x "$velko" ] || velko=$(dirname "$0")/../build/bench/velko
[ -x "$velko" ] || { echo "shell_idle: velko not built (looked in $bin)"; exit 0; }
command -v tmux >/dev/null || { echo "shell_idle: tmux not installed"; exit 0; }
sock=velko-idle-$$
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
tmux -L "$sock" new-session -d -x 80 -y 25 -c "$work" "COM2=/dev/null exec $velko"
for _ in $(seq 100); do
  tmux -L "$sock" capture-pane -p | grep -q "Hexedit" && break
  sleep 0.1
done
pid=$(tmux -L "$sock" display -p '#{pane_pid}')
# Time on the processor in nanoseconds, summed over the program's threads.
cpu() { cat /proc/"$pid"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
before=$(cpu)
sleep 10
after=$(cpu)
awk -v a="$after" -v b="$before" \
  'BEGIN { printf "velko idle at the menu bar for 10 s: %.4f s CPU\n", (a - b) / 1e9 }'

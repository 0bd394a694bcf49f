# Shared pieces of the editor's tmux scripts (sourced): a scratch folder, a private tmux
# server, the editor program started on a file in an 80x25 terminal, and waits for
# screen content and for the program's end. Needs $prog and a name for the socket.
work=$(mktemp -d)
sock="vk-e2e-$1-$$"
# The server leaves its socket behind when killed: it is removed once the server is gone.
cleanup() {
  local info pid path
  info=$(tmux -L "$sock" display-message -p '#{pid} #{socket_path}' 2>/dev/null) || info=
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [ -n "$info" ]; then
    pid=${info%% *} path=${info#* }
    for _ in $(seq 1 200); do grep -qs '^State:[^Z]*$' "/proc/$pid/status" || break; sleep 0.05; done
    rm -f "$path"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_editor() {  # file
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e TERM=tmux-256color \
    "'$prog' '$1' --report '$work/out.txt' 2> '$work/err.txt'; sleep 30"
}
screen() { tmux -L "$sock" capture-pane -p; }
wait_for() {  # text; gives up after 20 s
  local end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "screen never showed: $1"; screen; cat "$work/err.txt"; exit 1
}
# The report is written last, after the save: wait for its text, at most 20 s.
wait_ended() {
  local end=$((SECONDS + 20))
  until grep -qs "terminal bytes" "$work/out.txt" || [ "$SECONDS" -ge "$end" ]; do sleep 0.1; done
  grep -qs "terminal bytes" "$work/out.txt" || { echo "program did not end"; cat "$work/err.txt"; exit 1; }
}

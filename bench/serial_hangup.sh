#!/usr/bin/env bash
# What a hung-up device costs: velko's byte terminal and quorbel's key loop run in tmux
# on a pseudo-terminal behind a symbolic link (COM2). The pty's master side is closed,
# as an adapter pulled out; the program's processor time over the next 3 s is measured
# (schedstat, all threads), then its system calls over 3 s more (strace -f -c, when
# installed: it slows what it traces, so the two are not measured together). Then a new
# pty comes back behind the same link, and the time until the program says it is
# connected again is measured (the tries come every 0.5 s).
set -euo pipefail
bin=${VK_BIN_DIR:-build}
velko=$bin/velko
quorbel=$bin/quorbel
[ -x "$quorbel" ] || quorbel=$bin/quorbel/quorbel
[ -x "$velko" ] || { echo "serial_hangup: velko not built (looked in $bin)"; exit 0; }
[ -x "$quorbel" ] || { echo "serial_hangup: quorbel not built (looked in $bin)"; exit 0; }
command -v tmux >/dev/null || { echo "serial_hangup: tmux not installed"; exit 0; }
command -v python3 >/dev/null || { echo "serial_hangup: python3 not installed"; exit 0; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/../examples/VELKO.TAB" "$work/"
python3 - "$work" "$velko" "$quorbel" <<'EOF'
import os, re, shutil, subprocess, sys, time

work, velko, quorbel = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
link = os.path.join(work, "com2")

def board():
    master, slave = os.openpty()
    name = os.ttyname(slave)
    os.close(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(name, link)
    return master

def tmux(sock, *args):
    return subprocess.run(["tmux", "-L", sock] + list(args), capture_output=True, text=True).stdout

def squeeze(text):
    return re.sub(" +", " ", text)

# The screen with its rows joined, and the inside of velko's receive pane (columns 36
# to 79) joined on its own, so a message that wraps at a window's edge reads unbroken.
def screen_texts(sock):
    rows = tmux(sock, "capture-pane", "-p").split("\n")
    return squeeze(" ".join(rows)), squeeze("".join(r.ljust(80)[35:79] for r in rows))

def wait_screen(sock, text, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if any(text in t for t in screen_texts(sock)):
            return True
        time.sleep(0.05)
    return False

def cpu_ns(pid):
    total = 0
    for t in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, t)) as f:
            total += int(f.read().split()[0])
    return total

def measure(label, command, ready, keys, after_keys, gone, back):
    sock = "hangup-%d-%s" % (os.getpid(), label.split()[0])
    master = board()
    try:
        tmux(sock, "new-session", "-d", "-s", "p", "-x", "80", "-y", "25", "-c", work,
             "env", "COM2=" + link, command)
        if not wait_screen(sock, ready):
            print("%s: did not start" % label)
            return
        for k in keys:
            tmux(sock, "send-keys", "-t", "p", k)
        if not wait_screen(sock, after_keys):
            print("%s: did not reach %r" % (label, after_keys))
            return
        pid = int(tmux(sock, "display", "-p", "-t", "p", "#{pane_pid}").strip())
        os.close(master)
        master = -1
        os.unlink(link)
        if not wait_screen(sock, gone, 5):
            print("%s: the hang-up was not told" % label)
        time.sleep(0.5)
        before = cpu_ns(pid)
        time.sleep(3)
        used = cpu_ns(pid) - before
        calls = ""
        if shutil.which("strace"):
            r = subprocess.run(["timeout", "-s", "INT", "3", "strace", "-f", "-c", "-p", str(pid)],
                               capture_output=True, text=True)
            rows = []
            for line in r.stderr.splitlines():
                m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
                if m:
                    rows.append("%s %s" % (m.group(1), m.group(2)))
            calls = "; system calls in the next 3 s: " + (", ".join(rows) if rows else "none")
        print("%s, device hung up, 3 s: %.2f ms CPU (%.3f %% of a core)%s"
              % (label, used / 1e6, used / 3e9 * 100, calls))
        t0 = time.time()
        master = board()
        if wait_screen(sock, back, 5):
            print("%s: connected again %.0f ms after the device came back"
                  % (label, (time.time() - t0) * 1000))
        else:
            print("%s: did not connect again" % label)
    finally:
        if master >= 0:
            os.close(master)
        tmux(sock, "kill-server")

measure("velko byte terminal", velko, "Hexedit", ["T"], "Bytes eingeben",
        "waiting for it to come back", "connected again")
measure("quorbel key loop", quorbel, "May 1997", ["Space"], "F1-Help",
        "waiting for it to come back", "connected again")
EOF

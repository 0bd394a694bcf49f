#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and runs the installed programs
# from a folder of their own: they find the table beside their bin folder, every
# program and man page is there, and the man pages format without a warning.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /opt/velko >/dev/null
root="$stage/opt/velko"
fail() { echo "FAIL: $*"; exit 1; }

for p in velko velkoc quorbel romdump portdemo sendfile sfrdemo echotest boardsim; do
  [ -x "$root/bin/$p" ] || fail "bin/$p not installed"
  [ -f "$root/share/man/man1/$p.1" ] || fail "man page $p.1 not installed"
  "$root/bin/$p" --version | grep -q "^$p (velko kit) [0-9]" || fail "$p --version"
done
for f in VELKO.TAB VELKO.HLP QUORBEL.HLP examples/ECHO.VLK; do
  [ -f "$root/share/velko/$f" ] || fail "share/velko/$f not installed"
done

# From an unrelated folder: the table comes from the installed share folder.
work="$stage/work"
mkdir -p "$work"
cp "$src/examples/ECHO.VLK" "$work/"
(cd "$work" && "$root/bin/velkoc" -q ECHO.VLK) || fail "installed velkoc did not compile"
[ -s "$work/ECHO.BIN" ] || fail "no ECHO.BIN"
# With no table anywhere the message names every place looked in.
mv "$root/share/velko/VELKO.TAB" "$stage/"
out=$(cd "$work" && "$root/bin/velkoc" -q ECHO.VLK 2>&1) && fail "compiled without a table"
case $out in *"looked in VELKO.TAB, $root/bin/VELKO.TAB, $root/bin/../share/velko/VELKO.TAB"*) ;;
  *) fail "message does not say where it looked: $out" ;; esac

# The man pages: no warning from the formatter.
for page in "$root"/share/man/man1/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  grep -q "@VERSION@" "$page" && fail "$(basename "$page") still holds @VERSION@"
done
echo ok

#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and runs the installed programs
# from a folder of their own: they find the table beside their bin folder, every
# program and man page is there with the documentation folder, and the man pages,
# compressed, format without a warning.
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
  [ -f "$root/share/man/man1/$p.1.gz" ] || fail "man page $p.1.gz not installed"
  "$root/bin/$p" --version | grep -q "^$p (velko kit) [0-9]" || fail "$p --version"
done
for f in VELKO.TAB VELKO.HLP QUORBEL.HLP examples/ECHO.VLK; do
  [ -f "$root/share/velko/$f" ] || fail "share/velko/$f not installed"
done
for f in README.md copyright changelog.gz; do
  [ -s "$root/share/doc/velko-kit/$f" ] || fail "share/doc/velko-kit/$f not installed"
done
gzip -t "$root/share/doc/velko-kit/changelog.gz" || fail "changelog.gz is no gzip file"
zcat "$root/share/doc/velko-kit/changelog.gz" | head -1 | grep -q "^velko-kit ([0-9]" ||
  fail "changelog does not start with the package and its version"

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

# The man pages: compressed without a name or time stamp, and no warning from the
# formatter.
for page in "$root"/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$(basename "$page") is no gzip file"
  # Header bytes 3-7: the flags (no file name) and the time stamp (none).
  header=$(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n')
  [ "$header" = 0000000000 ] || fail "$(basename "$page") carries a name or time ($header)"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  zgrep -q "@VERSION@" "$page" && fail "$(basename "$page") still holds @VERSION@"
done

# velko's manual covers the program, not only its command line.
manual=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$root/share/man/man1/velko.1.gz" 2>/dev/null)
for section in "MENUS" "THE SOURCE EDITOR" "THE HEX EDITOR" "DOWNLOAD METHODS" "BYTE TERMINAL" \
               "FILES" "ENVIRONMENT" "EXAMPLES"; do
  grep -q "^$section\$" <<<"$manual" || fail "velko.1 has no section $section"
done
for text in "Potokoll" "^K W" "WORK.VLK" "VELKO_LOADER_ARGS" "velko 2 BLINK"; do
  grep -qF -- "$text" <<<"$manual" || fail "velko.1 does not mention $text"
done
echo ok

#!/usr/bin/env bash
# basic52check_test.sh BUILD SOURCE: the user's check against the stand-in interpreter
# (every check passes, at 0 and 16 ms of latency; romdump compared on its first bytes to
# keep the run short) and against an image of 8192 zero bytes, which never answers
# (every check fails, with its reason, and the script says so in its exit status).
set -uo pipefail
build=$1
source=$2
command -v tmux > /dev/null || { echo "tmux is not installed: skipped"; exit 0; }
work=$(mktemp -d "${TMPDIR:-/tmp}/basic52check-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/standin_image" "$work/STANDIN.BIN" || exit 1
head -c 8192 /dev/zero > "$work/EMPTY.BIN"
fail=0

bash "$source/scripts/basic52check.sh" --bin "$build" --romdump-bytes 24 "$work/STANDIN.BIN" > "$work/good.txt" 2>&1
rc=$?
cat "$work/good.txt"
[ $rc -eq 0 ] || { echo "the stand-in's check ended with status $rc"; fail=1; }
for check in "sign-on at 9600 baud" "sign-on at 4800 baud" \
             "portdemo, 0 ms" "quorbel F3, 0 ms" "quorbel F4, 0 ms" "romdump, 0 ms" \
             "portdemo, 16 ms" "quorbel F3, 16 ms" "quorbel F4, 16 ms" "romdump, 16 ms"; do
  grep -q "^PASS  $check" "$work/good.txt" || { echo "no PASS for $check"; fail=1; }
done
grep -q "^10 passed, 0 failed$" "$work/good.txt" || { echo "not 10 of 10"; fail=1; }

bash "$source/scripts/basic52check.sh" --bin "$build" --latency 0 --romdump-bytes 8 "$work/EMPTY.BIN" > "$work/bad.txt" 2>&1
rc=$?
cat "$work/bad.txt"
[ $rc -eq 1 ] || { echo "the empty image's check ended with status $rc, not 1"; fail=1; }
grep -q "^0 passed, 6 failed$" "$work/bad.txt" || { echo "not 0 of 6"; fail=1; }
grep -q "^FAIL  portdemo, 0 ms latency: exit status 1" "$work/bad.txt" || { echo "portdemo's failure not told"; fail=1; }
grep -q "^FAIL  quorbel F3, 0 ms latency: the image did not sign on" "$work/bad.txt" || { echo "quorbel's failure not told"; fail=1; }
exit $fail

#!/usr/bin/env bash
# velkoc as a whole process beside the sdcc tool chain building the same image: the
# generated BENCH.VLK (34 423 bytes, a 2 039-byte image) and examples/ECHO.VLK, each
# against its assembler twin (BENCH.ASM, ECHO.ASM from bench_compiler --write-fixture)
# through sdas8051 + sdld + makebin, run by one sh as a make rule would. Before anything
# is timed the two images are compared byte for byte. /bin/true, a process that does
# nothing, shows what starting a process costs here. All of them run side by side
# (bench/race: the same rounds, the order turned round every other round), medians.
#
#   VK_BIN_DIR=build/bench bash bench/compiler.sh      (VELKOC_ROUNDS=200 by default)
set -euo pipefail
bin=$(cd "${VK_BIN_DIR:-build}" && pwd)
pick() { for p in "$bin/bench/$1" "$bin/$1"; do [ -f "$p" ] && [ -x "$p" ] && { echo "$p"; return; }; done; }
bench=$(pick bench_compiler)
velkoc=$(pick velkoc)
race=$(pick race)
[ -n "$bench" ] && [ -n "$velkoc" ] && [ -n "$race" ] || {
  echo "needs bench_compiler, velkoc and race (make bench builds them)"; exit 1; }
rounds=${VELKOC_ROUNDS:-200}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" --write-fixture "$dir"
cd "$dir"
"$velkoc" -q BENCH.VLK   # fails the script on a compile error; warms the page cache
"$velkoc" -q ECHO.VLK
echo "BENCH.VLK $(stat -c %s BENCH.VLK) bytes -> BENCH.BIN $(stat -c %s BENCH.BIN) bytes;" \
     "ECHO.VLK $(stat -c %s ECHO.VLK) bytes -> ECHO.BIN $(stat -c %s ECHO.BIN) bytes"

# velkoc writes the listing (to /dev/null here) and the image file, as it does by default.
pairs=(::: "$velkoc" BENCH.VLK ::: "$velkoc" ECHO.VLK ::: /bin/true)
if command -v sdas8051 >/dev/null && command -v sdld >/dev/null && command -v makebin >/dev/null; then
  for b in bench echo; do
    up=${b^^}
    cp "$up.ASM" "$b.asm"
    sdas8051 -o "$b.asm" && sdld -i "$b.ihx" "$b.rel" </dev/null >/dev/null && makebin -p "$b.ihx" "$b.bin"
    cmp "$b.bin" "$up.BIN" || { echo "$up.ASM does not build the image velkoc builds"; exit 1; }
  done
  echo "sdas8051 + sdld + makebin build the same images byte for byte"
  pairs+=(::: sh -c 'sdas8051 -o bench.asm && sdld -i bench.ihx bench.rel </dev/null && makebin -p bench.ihx bench.bin'
          ::: sh -c 'sdas8051 -o echo.asm && sdld -i echo.ihx echo.rel </dev/null && makebin -p echo.ihx echo.bin')
else
  echo "sdas8051/sdld/makebin not installed (Debian package sdcc): velkoc alone"
fi
# The tool chain over velkoc, and velkoc over a process that does nothing.
VK_RACE_RATIOS="4/1 5/2 1/3 2/3" "$race" proc "$rounds" "${pairs[@]}" | sed "s|$bin/||g"

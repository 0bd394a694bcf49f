#!/usr/bin/env bash
# The 8052 core against s51 on random instruction sequences, many more than the bounded
# run of `make test` (tests/chip/s51diff_test.cpp, S51Differential.LongRun): every
# opcode, both banks, indirect and bit addressing, MOVC/MOVX, DA, MUL, DIV, with the
# timers running; each difference is printed, and the count of sequences compared.
#   CHIP_DIFF_SEQUENCES (default 20000; the figure in docs/performance.md used 1000000)
#   CHIP_DIFF_WORKERS   (default: half the cpus)
# Needs a test build's test_chip (the benchmark build has no tests): build/dev,
# build/asan or CHIP_DIFF_TESTS=PATH, and s51 (package sdcc-ucsim).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tests=${CHIP_DIFF_TESTS:-}
for t in "$tests" "$top/build/dev/test_chip" "$top/build/asan/test_chip"; do
  [ -n "$t" ] && [ -x "$t" ] && { tests=$t; break; }
done
if [ -z "$tests" ] || [ ! -x "$tests" ]; then echo "chip_differential: no test_chip built (make test builds one), skipped"; exit 0; fi
if ! command -v s51 >/dev/null; then echo "chip_differential: s51 not installed (package sdcc-ucsim), skipped"; exit 0; fi
n=${CHIP_DIFF_SEQUENCES:-20000}
w=${CHIP_DIFF_WORKERS:-$(( $(nproc) / 2 ))}
start=$(date +%s.%N)
VK_S51DIFF_SEQUENCES=$n VK_S51DIFF_WORKERS=$w "$tests" --gtest_also_run_disabled_tests \
  --gtest_filter='S51Differential.DISABLED_LongRun' | grep -E 'compared|Failure|seed|^  |PASSED|FAILED'
awk -v s="$start" -v e="$(date +%s.%N)" -v w="$w" 'BEGIN{printf "%.0f s on %d s51 processes\n", e-s, w}'

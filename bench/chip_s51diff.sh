#!/usr/bin/env bash
# The long run of the differential test of the 8052 core against s51: S51DIFF_COUNT
# random sequences (default 20000) on S51DIFF_WORKERS s51 processes (default 4), every
# difference printed with its reproducer. A million: S51DIFF_COUNT=1000000 make bench.
set -euo pipefail
bin=${VK_BIN_DIR:-build/bench}
if ! command -v s51 >/dev/null 2>&1; then
  echo "s51 (Debian package sdcc-ucsim) not installed: differential run skipped"
  exit 0
fi
"$bin/s51diff" "${S51DIFF_COUNT:-20000}" "${S51DIFF_WORKERS:-4}" "${S51DIFF_FIRST_SEED:-1}"

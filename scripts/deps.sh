#!/usr/bin/env bash
# Makes sure what a purpose needs is present, and nothing more:
#   build  compiler, cmake, make, ncursesw, the 8051 assembler (sdcc) for the board firmware
#   test   GoogleTest/GoogleMock, tmux, the peers the end-to-end tests talk to, the
#          8051 assembler (sdcc) that checks the shipped table and builds the core's
#          test programs, the simulator s51 (sdcc-ucsim) the core is compared with, and
#          man with groff to check the man pages
#   fuzz   clang with its libFuzzer runtime
#   bench  Google Benchmark
# Usage: deps.sh PURPOSE...   (no purpose: all of them)
#
# A package counts as present when dpkg lists it as installed or when the tool or
# header it provides is found anyway (a system without dpkg, or a tool built by hand).
# As root with apt-get the missing packages are installed; otherwise the script names
# what is missing, prints the command that installs it and fails, so make stops before
# a confusing build error.
set -euo pipefail

build_pkgs=(cmake make g++ libncurses-dev sdcc)
test_pkgs=(libgtest-dev libgmock-dev tmux sdcc sdcc-ucsim ser2net python3-serial man-db groff-base)
fuzz_pkgs=(clang libclang-rt-14-dev)
bench_pkgs=(libbenchmark-dev)

cxx="${CXX:-c++}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# True when the C++ compiler finds the header.
has_header() { printf '#include <%s>\n' "$1" | "$cxx" -E -x c++ - >/dev/null 2>&1; }

# True when clang links a libFuzzer target (the runtime is its own package).
has_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$scratch/f.cpp"
  clang++ -fsanitize=fuzzer "$scratch/f.cpp" -o "$scratch/f" >/dev/null 2>&1
}

# The check for the thing a package provides, for when dpkg does not know it.
provided() {
  case "$1" in
    cmake | make | tmux) command -v "$1" >/dev/null 2>&1 ;;
    g++) command -v g++ >/dev/null 2>&1 || command -v "$cxx" >/dev/null 2>&1 ;;
    clang) command -v clang++ >/dev/null 2>&1 ;;
    sdcc-ucsim) command -v s51 >/dev/null 2>&1 ;;
    sdcc) command -v sdas8051 >/dev/null 2>&1 && command -v sdld >/dev/null 2>&1 ;;
    libncurses-dev) has_header ncurses.h ;;
    libgtest-dev) has_header gtest/gtest.h ;;
    libgmock-dev) has_header gmock/gmock.h ;;
    libbenchmark-dev) has_header benchmark/benchmark.h ;;
    libclang-rt-*-dev) has_libfuzzer ;;
    ser2net) command -v ser2net >/dev/null 2>&1 ;;
    man-db) command -v man >/dev/null 2>&1 ;;
    groff-base) command -v groff >/dev/null 2>&1 ;;
    python3-*) command -v python3 >/dev/null 2>&1 && python3 -c "import ${1#python3-}" 2>/dev/null ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

# What `provided` looks for, for the message.
looked_for() {
  case "$1" in
    g++) echo "a C++ compiler" ;;
    clang) echo "clang++" ;;
    sdcc-ucsim) echo "the 8051 simulator s51" ;;
    sdcc) echo "the 8051 assembler sdas8051 and linker sdld" ;;
    libncurses-dev) echo "ncurses.h" ;;
    libgtest-dev) echo "gtest/gtest.h" ;;
    libgmock-dev) echo "gmock/gmock.h" ;;
    libbenchmark-dev) echo "benchmark/benchmark.h" ;;
    libclang-rt-*-dev) echo "clang's libFuzzer runtime" ;;
    python3-*) echo "python3 module ${1#python3-}" ;;
    *) echo "$1" ;;
  esac
}

installed() {
  if command -v dpkg-query >/dev/null 2>&1 &&
     dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; then
    return 0
  fi
  provided "$1"
}

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(build test fuzz bench)
wanted=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    build) wanted+=("${build_pkgs[@]}") ;;
    test) wanted+=("${test_pkgs[@]}") ;;
    fuzz) wanted+=("${fuzz_pkgs[@]}") ;;
    bench) wanted+=("${bench_pkgs[@]}") ;;
    *) echo "deps.sh: unknown purpose '$purpose' (build, test, fuzz, bench)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing missing packages for ${purposes[*]}: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
  exit 0
fi

echo "Missing for ${purposes[*]}:" >&2
for p in "${missing[@]}"; do echo "  $(looked_for "$p")  (Debian package $p)" >&2; done
if command -v apt-get >/dev/null 2>&1; then
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
else
  echo "Install the same tools with your system's package manager." >&2
fi
exit 1

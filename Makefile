# Wraps CMake. Programs land in build/; the sanitizer test build in build/asan,
# the fuzzers in build/fuzz, the benchmarks in build/bench.
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 30
CMAKE_GEN   := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

PREFIX      ?= /usr/local
DESTDIR     ?=

.PHONY: all deps build run test bench fuzz install deb clean

all: build

# Each goal checks only what it needs: see scripts/deps.sh for the groups.
deps:
	@bash scripts/deps.sh

build:
	@bash scripts/deps.sh build
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@bash scripts/run.sh

# The test and fuzz builds turn warnings into errors.
test:
	@bash scripts/deps.sh build test
	@cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVK_SANITIZE=ON -DVK_WERROR=ON >/dev/null
	@cmake --build build/asan -j $(JOBS)
	@# Each run gets a private temporary folder, so two runs at once (two
	@# checkouts on one machine) never share a test's scratch files; the tests'
	@# tmux servers keep their sockets there too, and go with it.
	@cd build/asan && tmp=$$(mktemp -d "$${TMPDIR:-/tmp}/vk-test-XXXXXX") && \
	  TMPDIR=$$tmp TEST_TMPDIR=$$tmp TMUX_TMPDIR=$$tmp \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600; \
	  rc=$$?; rm -rf "$$tmp"; exit $$rc

bench:
	@bash scripts/deps.sh build bench
	@cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVK_TESTS=OFF -DVK_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@bash scripts/bench.sh build/bench

fuzz:
	@bash scripts/deps.sh build fuzz
	@CC=clang CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVK_FUZZ=ON -DVK_WERROR=ON >/dev/null
	@cmake --build build/fuzz -j $(JOBS)
	@bash scripts/fuzz.sh build/fuzz $(FUZZ_SECONDS)

# Programs to PREFIX/bin, data to PREFIX/share/velko, man pages to PREFIX/share/man;
# DESTDIR stages the whole tree elsewhere (for packaging).
install: build
	@DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

# A Debian package of a Release build installed under /usr, in build/deb.
deb:
	@bash scripts/deps.sh build
	@cmake -S . -B build/deb $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVK_TESTS=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build build/deb -j $(JOBS)
	@cd build/deb && cpack -G DEB >/dev/null && ls -1 "$$PWD"/*.deb

clean:
	rm -rf build

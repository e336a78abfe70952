# The two commands a newcomer needs: `make demo` and `make test`. Both install what is missing.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BENCH_DATA ?= /tmp/lua-csv-bench
QUICK ?=

FUZZ_BUILD ?= build-fuzz
# jit: lua_fuzz under LuaJIT, comparing its two ways of building rows
FUZZ_TARGETS = scan lua jit ranges
FUZZ_SECONDS ?= 600

PREFIX ?= /usr/local
LUAROCKS_FLAGS ?=

.PHONY: all deps test-deps build install rock test test-i386 demo bench bench-ranges bench-smoke sniff-accuracy fuzz fuzz-build fuzz-smoke clean

all: build

deps:
	@sh scripts/install-deps.sh build

test-deps:
	@sh scripts/install-deps.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCSV_WERROR=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# csv.so into $(DESTDIR)$(PREFIX)/lib/lua/5.1 (configure with -DCSV_INSTALL_CMOD=... for another).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Builds and installs the rock with LuaRocks (LUAROCKS_FLAGS="--lua-version 5.4 --tree DIR" ...).
rock:
	@mkdir -p $(BUILD)
	cp packaging/csv-scm-1.rock $(BUILD)/csv-scm-1.rockspec
	luarocks $(LUAROCKS_FLAGS) make $(BUILD)/csv-scm-1.rockspec

# The benchmark's and the fuzzers' short runs and the 32-bit suite come first, so that the main
# CTest summary closes the output.
test: test-deps build bench-smoke fuzz-smoke test-i386
	@cmake -S . -B $(BUILD) -DCSV_REQUIRE_TEST_TOOLS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) >/dev/null
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The 32-bit x86 build: unit tests, and the Lua suite in the 32-bit sanitizer host.
test-i386: test-deps
	@cmake -S . -B $(BUILD)-i386 -DCSV_I386=ON -DCSV_WERROR=ON -DCSV_REQUIRE_TEST_TOOLS=ON >/dev/null
	@cmake --build $(BUILD)-i386 -j $(JOBS) >/dev/null
	@cd $(BUILD)-i386 && { ctest -j $(JOBS) --output-on-failure >ctest.log 2>&1 \
	  && grep 'tests passed' ctest.log | sed 's/^/i386: /'; } || { cat ctest.log; exit 1; }

demo: build
	lua5.1 -e 'package.cpath = "$(BUILD)/?.so;" .. package.cpath' examples/colstats.lua examples/sample.csv

# make bench: 100 MB files, median of 5 (about 40 minutes); make bench QUICK=1: 10 MB, one round.
bench: test-deps build
	python3 bench/bench.py $(BUILD) $(BENCH_DATA)$(if $(QUICK),-quick) $(if $(QUICK),10 1,100 5) \
	  | tee $(BUILD)/bench-results.md

# make bench-ranges: csv.ranges, and a column summed by one process and by four over byte ranges
# (examples/parallel.lua), 1 GB files, median of 3 (about 15 minutes, 6 GB of data).
bench-ranges: build
	python3 bench/ranges.py $(BUILD) $(BENCH_DATA)-1g 1000 3 | tee $(BUILD)/bench-ranges.md

# make sniff-accuracy: csv.sniff (and Python's csv.Sniffer) on files from Debian and npm packages.
SNIFF_CORPUS ?= $(BUILD)/sniff-corpus
sniff-accuracy: test-deps build
	sh bench/sniff/fetch.sh $(SNIFF_CORPUS)
	LUA_CPATH="$(BUILD)/?.so;;" lua5.1 bench/sniff/accuracy.lua $(SNIFF_CORPUS)
	python3 bench/sniff/python_sniffer.py $(SNIFF_CORPUS)
	python3 bench/sniff/variants.py $(SNIFF_CORPUS)
	LUA_CPATH="$(BUILD)/?.so;;" lua5.1 bench/sniff/accuracy.lua $(SNIFF_CORPUS) \
	  $(SNIFF_CORPUS)/variants/truth.txt
	python3 bench/sniff/python_sniffer.py $(SNIFF_CORPUS) $(SNIFF_CORPUS)/variants/truth.txt

bench-smoke: build
	@python3 bench/bench.py $(BUILD) $(BENCH_DATA)-smoke 0.05 1 --smoke >/dev/null 2>&1 \
	  || { echo "bench smoke run failed: python3 bench/bench.py $(BUILD) $(BENCH_DATA)-smoke 0.05 1 --smoke"; exit 1; }
	@echo "bench smoke run: ok"

# make fuzz: each fuzz target for FUZZ_SECONDS (default 600), one after the other, on a copy
# of the seed corpus in $(FUZZ_BUILD). Findings are written there as crash-* files.
fuzz-build: test-deps
	CXX=clang++ cmake -S fuzz -B $(FUZZ_BUILD) >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && cp fuzz/corpus/* $(FUZZ_BUILD)/corpus-$$t/ && \
	  (cd $(FUZZ_BUILD) && ./$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -close_fd_mask=2 \
	     -print_final_stats=1 corpus-$$t) || exit 1; \
	done

# The short run of every target side by side that `make test` includes.
fuzz-smoke:
	@$(MAKE) --no-print-directory fuzz-build >/dev/null
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t && cp fuzz/corpus/* $(FUZZ_BUILD)/corpus-$$t/ && \
	  (cd $(FUZZ_BUILD) && ./$${t}_fuzz -max_total_time=60 -close_fd_mask=2 corpus-$$t \
	     >fuzz-$$t.log 2>&1 || { tail -40 fuzz-$$t.log; exit 1; }) & \
	done; ok=0; for t in $(FUZZ_TARGETS); do wait -n || ok=1; done; \
	[ $$ok = 0 ] && echo "fuzz smoke run (60 s each): no finding" || { echo "fuzz smoke run: finding"; exit 1; }

clean:
	rm -rf $(BUILD) $(BUILD)-i386 $(FUZZ_BUILD)

# The two commands a newcomer needs: `make demo` and `make test`. Both install what is missing.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BENCH_DATA ?= /tmp/lua-csv-bench
QUICK ?=

.PHONY: all deps build test demo bench bench-smoke clean

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCSV_WERROR=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The benchmark's smoke run comes first, so that CTest's summary closes the output.
test: build bench-smoke
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	lua5.1 -e 'package.cpath = "$(BUILD)/?.so;" .. package.cpath' examples/colstats.lua examples/sample.csv

# make bench: 100 MB files, median of 3 (about 20 minutes); make bench QUICK=1: 10 MB, one round.
bench: build
	python3 bench/bench.py $(BUILD) $(BENCH_DATA)$(if $(QUICK),-quick) $(if $(QUICK),10 1,100 3) \
	  | tee $(BUILD)/bench-results.md

bench-smoke: build
	@python3 bench/bench.py $(BUILD) $(BENCH_DATA)-smoke 0.05 1 --smoke >/dev/null 2>&1 \
	  || { echo "bench smoke run failed: python3 bench/bench.py $(BUILD) $(BENCH_DATA)-smoke 0.05 1 --smoke"; exit 1; }
	@echo "bench smoke run: ok"

clean:
	rm -rf $(BUILD)

# The one entry point for building, running, testing and benchmarking.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The Node.js that scripts/bootstrap fetches when the machine's own is too old for the interface's
# toolchain; while it is not there, the machine's own is used.
export PATH := $(CURDIR)/third_party/node/bin:$(PATH)

.PHONY: all bootstrap configure build run test bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the window and what it links: the tests and benchmarks are built by `make test` and `make bench`.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target quarn-desktop
	@exec $(BUILD)/quarn-desktop

test: build
	@scripts/check-format
	@cd web && node scripts/importCycles.mjs
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600
	@if [ -f web/package.json ]; then cd web && npm test --silent; fi
	@if [ -x scripts/window-tests ]; then BUILD=$(BUILD) scripts/window-tests; fi

# Every benchmark runs even when one fails; the failures are listed at the end and fail the target.
bench: build
	@failed=""; for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] || continue; \
		echo "== $$(basename $$b)"; "$$b" || failed="$$failed $$(basename $$b)"; done; \
	if [ -n "$$failed" ]; then echo "benchmarks failed:$$failed"; exit 1; fi

clean:
	@rm -rf $(BUILD)

# make run    set up, build Release and start the application
# make test   set up, build with AddressSanitizer and UBSan, run every test
# make bench  set up, build Release and run the benchmarks
JOBS ?= $(shell nproc)
RELEASE := build/release
ASAN := build/asan
BENCH := build/bench
CMAKE_GEN := -G Ninja

.PHONY: setup setup-run run test bench build-release build-asan e2e-deps clean

setup:
	bash scripts/setup

# The native window needs WebKitGTK; the tests never do.
setup-run:
	bash scripts/setup run

build-release: setup-run
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

run: build-release
	./$(RELEASE)/app/vrn-map-manager $(ARGS)

build-asan: setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O0" -DVRN_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

# The browser tests share one node_modules; install it once here rather than from tests that
# run in parallel.
e2e-deps: setup
	@if command -v npm >/dev/null && [ ! -d tests/e2e/node_modules/playwright-core ]; then \
		cd tests/e2e && npm ci --no-audit --no-fund; fi

test: build-asan e2e-deps
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

bench: setup
	cmake -S . -B $(BENCH) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF -DVRN_BUILD_BENCH=ON
	cmake --build $(BENCH) -j $(JOBS)
	@for b in $(BENCH)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.5 || exit 1; done

clean:
	rm -rf build

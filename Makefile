# make run    set up, build Release and start the application
# make test   set up, build with AddressSanitizer and UBSan, run every test; build what `make run`
#             builds, with the benchmarks, without warnings, and start it as the README says; then
#             the Windows build and tests
# make bench  set up, build Release and run the benchmarks
# make stress run the kill tests with STRESS_TRIES tries per map kind (children killed at random
#             moments of a change, then the map recovered and checked)
# make fuzz   set up clang, build the fuzz targets with libFuzzer and run each for FUZZ_SECONDS
# make windows set up MinGW-w64, Wine and the Windows libraries, cross-build the program and its
#             tests into build/windows and pack the Windows downloads
# make test-windows  `make windows`, then run the Windows build's tests under Wine (`make test`
#             runs them after the Linux ones)
JOBS ?= $(shell nproc)
# One optimised build serves `make run`, the warnings check of `make test` and `make bench`, so the
# program the tests build and start is the one `make run` starts.
RELEASE := build/release
ASAN := build/asan
FUZZ := build/fuzz
WINDOWS := build/windows
# Where `scripts/setup windows` builds the Windows libraries, kept between builds (see
# scripts/windows-prefix); worked out when a recipe uses it, after the set-up has installed what it names.
WINDOWS_PREFIX = $(shell bash scripts/windows-prefix)
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= gdm grle dds xml zip json pack testresult pe image shapes http collision
CMAKE_GEN := -G Ninja
# Sources are compiled in batches, one translation unit a batch, so that each header is read and each
# template compiled once a batch rather than once a file. A batch of 16 keeps 8 cores busy.
UNITY_BATCH ?= 16
UNITY := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=$(UNITY_BATCH)

.PHONY: setup setup-windows windows test-windows setup-fuzz run test stress bench fuzz configure-release build-release build-asan build-optimised build-fuzz e2e-deps clean

setup:
	bash scripts/setup

configure-release: setup
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) $(UNITY) -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF -DVRN_BUILD_BENCH=ON

# The program and its converter only.
build-release: configure-release
	cmake --build $(RELEASE) -j $(JOBS) --target vrn-map-manager

run: build-release
	./$(RELEASE)/app/vrn-map-manager $(ARGS)

# Line tables (-g1) are enough for the sanitizers' stack traces and keep the objects a third smaller.
build-asan: setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) $(UNITY) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DVRN_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

# The browser tests share one node_modules; install it once here rather than from tests that
# run in parallel.
e2e-deps: setup
	@if command -v npm >/dev/null && [ ! -d tests/e2e/node_modules/playwright-core ]; then \
		cd tests/e2e && npm ci --no-audit --no-fund; fi

# GCC warns of other things once it inlines: the program, its converter and the benchmarks must
# compile cleanly optimised too (warnings are errors). The unit tests compile optimised in the
# Windows build, with the same GCC and warnings, which `make test` runs next.
build-optimised: configure-release
	cmake --build $(RELEASE) -j $(JOBS)

# After the tests, the README's first command as a new user runs it (built already by then):
# `make run` serving only, which must start and serve its page.
test: build-asan e2e-deps build-optimised
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600
	bash tests/scripts/make_run_check.sh
	$(MAKE) test-windows

STRESS_TRIES ?= 400

# The same kill tests as `make test`, with many more tries; VRN_KILL_SEED repeats a run.
stress: build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 VRN_KILL_TRIES=$(STRESS_TRIES) ./tests/unit_tests --gtest_filter='*/KillTest.*'

bench: build-optimised
	@for b in $(RELEASE)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.5 || exit 1; done

# libFuzzer comes with clang; the g++ builds never need it.
setup-fuzz:
	bash scripts/setup fuzz

build-fuzz: setup-fuzz
	cmake -S . -B $(FUZZ) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
		-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DVRN_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets

# Each target starts from its committed corpus; what it finds goes to $(FUZZ)/found/<target> and
# crashing inputs to $(FUZZ)/crashes/<target>, never into tests/fuzz/corpus.
fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ)/found/$$t $(FUZZ)/crashes/$$t; \
		echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
		ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer UBSAN_OPTIONS=print_stacktrace=1 $(FUZZ)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ)/crashes/$$t/ $(FUZZ)/found/$$t tests/fuzz/corpus/$$t \
			|| exit 1; \
	done

# Cross-compiled with MinGW-w64 against the libraries that `scripts/setup windows` builds from
# Debian's source packages into $(WINDOWS_PREFIX); linked statically, so nothing needs a DLL. The
# downloads, vrn-map-manager-<version>-windows-x64.zip and its installer, land in $(WINDOWS).
setup-windows:
	JOBS=$(JOBS) bash scripts/setup windows

windows: setup-windows
	cmake -S . -B $(WINDOWS) $(CMAKE_GEN) $(UNITY) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DVRN_WINDOWS_PREFIX=$(WINDOWS_PREFIX) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVRN_BUILD_TESTS=ON
	cmake --build $(WINDOWS) -j $(JOBS)
	cmake --build $(WINDOWS) --target windows_package

# Under Wine; the tests listed in tests/windows/known-failures.txt are left out until they are mended
# (VRN_RUN_KNOWN_FAILURES=1 runs them too). Wine now and then fails to start a program at all (no
# output, no test run): such a suite gets one more try; a test that fails in both is a failure.
test-windows: windows
	cd $(WINDOWS) && ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

clean:
	rm -rf build

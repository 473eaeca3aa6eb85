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
# Tests wait now and then (a browser, a child program, Wine), so one more runs than there are cores.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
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
# Warnings are errors in the project's own checks: `make test` (and so CI) sets WERROR=ON for every
# build it makes. Unset, a build keeps what its folder was configured with (off in a new folder), so
# `make run` neither fails on a newer compiler's warning nor rebuilds what `make test` built.
WERROR ?=
WERROR_FLAG = $(if $(WERROR),-DVRN_WERROR=$(WERROR))

.PHONY: setup setup-windows windows test-windows setup-fuzz run test stress bench fuzz configure-release build-release build-asan build-optimised build-fuzz e2e-deps clean

setup:
	bash scripts/setup

# `make test` builds the optimised program without unity batches, as a packager's plain cmake build
# does, so that a source that compiles only inside its batch, or a warning GCC gives only when it
# compiles a file alone, is found there. A new folder of `make run` takes the batches, which build
# faster; a folder already configured keeps its choice, so `make run` after `make test` (and the
# test's own `make run`) builds nothing again.
RELEASE_UNITY ?= $(if $(wildcard $(RELEASE)/CMakeCache.txt),,$(UNITY))

configure-release: setup
	cmake -S . -B $(RELEASE) $(CMAKE_GEN) $(RELEASE_UNITY) -DCMAKE_BUILD_TYPE=Release -DVRN_BUILD_TESTS=OFF -DVRN_BUILD_BENCH=ON $(WERROR_FLAG)

# The program and its converter only.
build-release: configure-release
	cmake --build $(RELEASE) -j $(JOBS) --target vrn-map-manager

run: build-release
	./$(RELEASE)/app/vrn-map-manager $(ARGS)

# Line tables (-g1) are enough for the sanitizers' stack traces and keep the objects a third smaller.
build-asan: setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) $(UNITY) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DVRN_SANITIZE=ON $(WERROR_FLAG)
	cmake --build $(ASAN) -j $(JOBS)

# The browser tests' packages, in tests/e2e/node_modules: the tests never install them themselves
# (a plain ctest needs no network) and count as skipped without them.
e2e-deps: setup
	@if command -v npm >/dev/null && [ ! -d tests/e2e/node_modules/playwright-core ]; then \
		cd tests/e2e && npm ci --no-audit --no-fund; fi

# GCC warns of other things once it inlines: the program, its converter and the benchmarks must
# compile cleanly optimised too (in `make test` warnings are errors, and each source compiles alone).
# The unit tests compile optimised in the Windows build, with the same GCC and warnings, which
# `make test` runs next.
build-optimised: configure-release
	cmake --build $(RELEASE) -j $(JOBS)

# After the tests, the README's first command as a new user runs it (built already by then):
# `make run` serving only, which must start and serve its page.
test: WERROR = ON
test: RELEASE_UNITY = -DCMAKE_UNITY_BUILD=OFF
test: build-asan e2e-deps build-optimised
	rm -rf $(ASAN)/tmp && mkdir -p $(ASAN)/tmp
	cd $(ASAN) && TMPDIR=$(CURDIR)/$(ASAN)/tmp ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(TEST_JOBS) --timeout 600
	bash tests/scripts/make_run_check.sh
	$(MAKE) test-windows WERROR=ON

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
		-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DVRN_FUZZ=ON $(WERROR_FLAG)
	cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets

# Each target starts from its committed corpus; what it finds goes to $(FUZZ)/found/<target> and
# crashing inputs to $(FUZZ)/crashes/<target>, never into tests/fuzz/corpus. A second pass gives each
# target inputs of up to FUZZ_LARGE_LEN bytes for FUZZ_LARGE_SECONDS, and counts an input that takes
# longer than FUZZ_LARGE_TIMEOUT seconds as a finding: a reader slow for its input's size. That pass
# starts besides from inputs shaped like real map files of near its largest size, written afresh
# into $(FUZZ)/large-seeds/<target> (tests/fuzz/large_inputs.js), as the fuzzer's own growth seldom
# reaches such sizes.
FUZZ_LARGE_SECONDS ?= $(FUZZ_SECONDS)
FUZZ_LARGE_LEN ?= 1048576
FUZZ_LARGE_TIMEOUT ?= 3
FUZZ_RUN = ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer UBSAN_OPTIONS=print_stacktrace=1
fuzz: build-fuzz
	node tests/fuzz/large_inputs.js $(FUZZ)/large-seeds
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ)/found/$$t $(FUZZ)/crashes/$$t $(FUZZ)/found-large/$$t $(FUZZ)/crashes-large/$$t \
			$(FUZZ)/large-seeds/$$t; \
		echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
		$(FUZZ_RUN) $(FUZZ)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ)/crashes/$$t/ $(FUZZ)/found/$$t tests/fuzz/corpus/$$t \
			|| exit 1; \
		echo "== fuzz_$$t for $(FUZZ_LARGE_SECONDS) s, inputs up to $(FUZZ_LARGE_LEN) bytes, $(FUZZ_LARGE_TIMEOUT) s each"; \
		$(FUZZ_RUN) $(FUZZ)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_LARGE_SECONDS) -max_len=$(FUZZ_LARGE_LEN) \
			-len_control=0 -timeout=$(FUZZ_LARGE_TIMEOUT) -print_final_stats=1 \
			-artifact_prefix=$(FUZZ)/crashes-large/$$t/ \
			$(FUZZ)/found-large/$$t tests/fuzz/corpus/$$t $(FUZZ)/large-seeds/$$t || exit 1; \
	done

# Cross-compiled with MinGW-w64 against the libraries that `scripts/setup windows` builds from
# Debian's source packages into $(WINDOWS_PREFIX); linked statically, so nothing needs a DLL. The
# downloads, vrn-map-manager-<version>-windows-x64.zip and its installer, land in $(WINDOWS).
setup-windows:
	JOBS=$(JOBS) bash scripts/setup windows

windows: setup-windows
	cmake -S . -B $(WINDOWS) $(CMAKE_GEN) $(UNITY) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DVRN_WINDOWS_PREFIX=$(WINDOWS_PREFIX) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVRN_BUILD_TESTS=ON $(WERROR_FLAG)
	cmake --build $(WINDOWS) -j $(JOBS)
	cmake --build $(WINDOWS) --target windows_package

# Under Wine; the tests listed in tests/windows/known-failures.txt are left out until they are mended
# (VRN_RUN_KNOWN_FAILURES=1 runs them too). Wine now and then fails to start a program at all (no
# output, no test run): the build's launcher (cmake/wine-run.sh.in) starts such a program once more,
# and only such a one.
test-windows: windows
	cd $(WINDOWS) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

clean:
	rm -rf build

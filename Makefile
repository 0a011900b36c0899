# Top-level entry points. `make` installs what is missing, builds and runs the
# self-test; `make test` builds and runs the whole suite: a normal build (run
# once as is and once on the portable code paths) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build.

BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=

.PHONY: format all deps build docs test test-normal test-asan tsan fuzz hardening package abi-baseline clean

all: build
	./$(BUILD)/kx selftest

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The HTML API reference from the public headers and docs/GUIDE.md, in
# $(BUILD)/docs/html (not installed, in no package).
docs: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) --target docs

test: test-normal test-asan

# The normal build's suite runs a second time on the portable code paths
# (KX_CPU_PORTABLE turns the CPU-specific ones off; see docs/ARCHITECTURE.md).
test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	KX_CPU_PORTABLE=1 ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# ThreadSanitizer build of the whole suite; tests/tsan.supp lists the
# reports that are not faults, with the reasons. TSAN_TARGETS and
# TSAN_CTEST_ARGS narrow it (e.g. TSAN_TARGETS="kx_test_os kx_os_helper"
# TSAN_CTEST_ARGS="-L os"); the defaults build and run everything.
TSAN_TARGETS    ?= all
TSAN_CTEST_ARGS ?=
tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_TSAN=ON $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) $(TSAN_CTEST_ARGS)

# libFuzzer targets (clang); see fuzz/README.md.
fuzz: deps
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS)

# Debian packages of the normal build, in $(BUILD)/packages (see
# cmake/KxPackaging.cmake): libkxcommon1, libkxcommon-dev, kxcommon-tools.
# lintian checks them when it is installed (it is not among the deps: it
# pulls in some hundred Perl packages); LINTIAN=no skips it.
LINTIAN ?= $(shell command -v lintian >/dev/null 2>&1 && echo yes || echo no)
package: build
	rm -rf $(BUILD)/packages
	cd $(BUILD) && cpack -G DEB -B packages
	@if [ "$(LINTIAN)" = yes ]; then \
	    echo "lintian:"; lintian --display-info --fail-on error $(BUILD)/packages/*.deb; \
	else echo "lintian not installed: packages not linted"; fi

# Writes the ABI baseline tests/abi/kxcommon.abi from the normal build's
# library (docs/ARCHITECTURE.md, "The ABI guard"). It refuses an
# incompatible change under the same SONAME unless KX_ABI_ACCEPT=1.
abi-baseline: build
	cmake --build $(BUILD) --target abi-baseline

# Formats every C and C++ source with the project's .clang-format.
format:
	git ls-files '*.c' '*.cpp' '*.h' '*.inc' | grep -v '^fuzz/corpus' | xargs clang-format -i

# The long campaigns, outside CI (docs/ARCHITECTURE.md, "Hardening runs"):
# valgrind memcheck over the self-test and every test binary, the full
# constant-time check, the full allocation-failure sweep (normal and
# sanitizer builds), a fuzzing campaign over every target, and the
# ThreadSanitizer suite where the tree has its target.
hardening: build test-asan fuzz
	BUILD=$(BUILD) ./scripts/valgrind-suite.sh
	KX_CT_FULL=1 valgrind --quiet --error-exitcode=99 --track-origins=yes \
	    --suppressions=tests/ct/ct.supp ./$(BUILD)/tests/kx_test_ct
	KX_ALLOC_SWEEP=full ./$(BUILD)/tests/kx_test_alloc
	KX_ALLOC_SWEEP=full ./$(ASAN_BUILD)/tests/kx_test_alloc
	FUZZ_JOBS=$(FUZZ_JOBS) ./scripts/fuzz-campaign.sh
	$(MAKE) tsan

FUZZ_JOBS ?= 6

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz

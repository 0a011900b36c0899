# Top-level entry points. `make` installs what is missing, builds and runs the
# self-test; `make test` builds and runs the whole suite: a normal build (run
# once as is and once on the portable code paths) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_ARGS ?=

.PHONY: all deps build test test-normal test-asan fuzz hardening clean

all: build
	./$(BUILD)/kx selftest

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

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

# libFuzzer targets (clang); see fuzz/README.md.
fuzz: deps
	cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS)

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
	@if $(MAKE) -n tsan >/dev/null 2>&1; then $(MAKE) tsan; else echo "no tsan target: ThreadSanitizer run skipped"; fi

FUZZ_JOBS ?= 6

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-fuzz

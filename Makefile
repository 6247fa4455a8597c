# A thin wrapper over scripts/setup, CMake and CTest.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# QUORVEL_STRICT=1 (as .ci/run sets) turns every fallback of the set-up and
# the configure into an error, and every test that would skip for one into
# a failure (cmake/Quorvel.cmake).
QUORVEL_STRICT ?= 0
export QUORVEL_STRICT
STRICT_FLAG = -DQUORVEL_STRICT=$(if $(filter 1,$(QUORVEL_STRICT)),ON,OFF)

.PHONY: all setup configure build test demo sanitize test-sanitize test-tsan bench bench-scale clean

all: build

setup:
	@bash scripts/setup

# The configure's output is shown: it names the libcurl, the protobuf start
# and the link it chose, and warns of every fallback.
configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(STRICT_FLAG) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# Only the program the demo runs (and what it links), not the tests,
# benchmarks and fuzzers.
demo: configure
	@cmake --build $(BUILD) -j$(JOBS) --target quorvel
	@bash examples/demo $(BUILD)/runner/quorvel

# The benchmarks are left out: they are built (and run) in the Release tree.
test-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(STRICT_FLAG) \
	  -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The loaders build their known key sets under a once-only guard that many
# threads may reach at once; ThreadSanitizer checks that part.
test-tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=thread \
	  $(STRICT_FLAG) -DQUORVEL_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)
	@cmake --build build-tsan -j$(JOBS) --target schema_tests
	@build-tsan/schema/schema_tests --gtest_filter='Loaders.*:KnownKeyPaths.*'

bench: build
	@bash bench/run $(BUILD)

# Time and peak memory at three sizes of each large work (bench/scale).
bench-scale: build
	@bash bench/scale $(BUILD)

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD)

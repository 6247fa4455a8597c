# A thin wrapper over scripts/setup, CMake and CTest.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo sanitize test-sanitize test-tsan bench bench-scale clean

all: build

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

demo: build
	@bash examples/demo $(BUILD)/runner/quorvel

test-sanitize: setup
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	@ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The loaders build their known key sets under a once-only guard that many
# threads may reach at once; ThreadSanitizer checks that part.
test-tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=thread \
	  -DQUORVEL_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build build-tsan -j$(JOBS) --target schema_tests
	@build-tsan/schema/schema_tests --gtest_filter='Loaders.*:KnownKeyPaths.*'

bench: build
	@bash bench/run $(BUILD)

# Time and peak memory at three sizes of each large work (bench/scale).
bench-scale: build
	@bash bench/scale $(BUILD)

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD)
